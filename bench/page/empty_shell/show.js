window.__TAVORI_IPC__.invoke('show_main_window', {});
