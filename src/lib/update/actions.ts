// The update check and the installer download that the bottom bar's control
// starts. Neither is built yet: until then the control shows the state above and
// its presses change nothing.
export async function runUpdateCheck(_withFeedback: boolean): Promise<void> {}

export async function startUpdateDownload(): Promise<void> {}
