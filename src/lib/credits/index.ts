// What this build of the program carries of other people's work: the packages the
// page bundles, the libraries the native side links, and the root list it compiles
// in. One entry per component, with the licence it is really under.
export interface Credit {
  name: string;
  licence: string;
  what: string;
  notices: string[];
}

export const CREDITS_INTRO =
  'Velantrix Tavori is built on the work listed below. Each component remains under ' +
  'its own licence, and for that component its licence takes precedence over the EULA.';

export const CREDITS: readonly Credit[] = [
  {
    name: 'Inter',
    licence: 'SIL OFL 1.1',
    what: 'The variable font that the whole interface is set in.',
    notices: [
      'Copyright © 2016 The Inter Project Authors (https://github.com/rsms/inter).',
      'Licensed under the SIL Open Font License, Version 1.1. The font is distributed ' +
        'without warranties of any kind.',
    ],
  },
  {
    name: 'Svelte',
    licence: 'MIT',
    what: 'The user-interface framework; its runtime is compiled into the page.',
    notices: [
      'Copyright © 2016–2026 Svelte Contributors.',
      'Licensed under the MIT License.',
    ],
  },
  {
    name: 'Tailwind CSS',
    licence: 'MIT',
    what: 'The page’s base styles, its reset of the browser’s defaults, follow its preflight.',
    notices: ['Copyright © Tailwind Labs, Inc.', 'Licensed under the MIT License.'],
  },
  {
    name: 'Vite',
    licence: 'MIT',
    what: 'The build tool of the page; its module preload helper is part of the page script.',
    notices: [
      'Copyright © 2019–present VoidZero Inc. and Vite contributors.',
      'Licensed under the MIT License.',
    ],
  },
  {
    name: 'GTK',
    licence: 'LGPL-2.1-or-later',
    what: 'The toolkit of the native window.',
    notices: [
      'Copyright © The GTK Team and others.',
      'Licensed under the GNU Lesser General Public License, version 2.1 or later. ' +
        'The program uses the system’s shared library, which can be replaced by a ' +
        'modified version.',
    ],
  },
  {
    name: 'GLib',
    licence: 'LGPL-2.1-or-later',
    what: 'The base library under GTK: main loop, objects, and the D-Bus link that keeps the program to one instance.',
    notices: [
      'Copyright © The GLib Team and others.',
      'Licensed under the GNU Lesser General Public License, version 2.1 or later. ' +
        'The program uses the system’s shared library, which can be replaced by a ' +
        'modified version.',
    ],
  },
  {
    name: 'WebKitGTK',
    licence: 'LGPL-2.1 / BSD-2-Clause',
    what: 'The web view that shows this interface.',
    notices: [
      'Copyright © Apple Inc., Igalia S.L. and the WebKit contributors.',
      'Parts are licensed under the GNU Lesser General Public License, version 2.1 or ' +
        'later (or version 2 for some files), the others under the BSD 2-Clause License. ' +
        'The program uses the system’s shared library, which can be replaced by a ' +
        'modified version.',
    ],
  },
  {
    name: 'OpenSSL',
    licence: 'Apache-2.0',
    what: 'TLS for the update check and the feedback mail, SHA-256 checks of downloads, Base64.',
    notices: [
      'Copyright © 1995–2020 The OpenSSL Project Authors.',
      'Licensed under the Apache License 2.0.',
    ],
  },
  {
    name: 'libcurl',
    licence: 'curl',
    what: 'Sends the feedback mail over SMTP with TLS.',
    notices: [
      'Copyright © 1997–2022 Daniel Stenberg and many contributors.',
      'Licensed under the curl license, an MIT-style licence.',
    ],
  },
  {
    name: 'Boost (Asio, Beast)',
    licence: 'BSL-1.0',
    what: 'Sockets, the task runtime and the WebSocket server of the control API.',
    notices: ['Copyright © the Boost authors.', 'Licensed under the Boost Software License 1.0.'],
  },
  {
    name: 'Expat',
    licence: 'MIT',
    what: 'The XML parser that reads the players’ answers.',
    notices: [
      'Copyright © 1998–2000 Thai Open Source Software Center Ltd and Clark Cooper; ' +
        'copyright © 2001– Expat maintainers.',
      'Licensed under the MIT License.',
    ],
  },
  {
    name: 'ICU',
    licence: 'Unicode-DFS-2016',
    what: 'Unicode case folding and white-space rules for names and searches.',
    notices: [
      'Copyright © 1991–2022 Unicode, Inc. and others.',
      'Licensed under the Unicode License Agreement for Data Files and Software.',
    ],
  },
  {
    name: 'JSON for Modern C++',
    licence: 'MIT',
    what: 'Reads and writes the settings document and every JSON message.',
    notices: ['Copyright © 2013–2022 Niels Lohmann.', 'Licensed under the MIT License.'],
  },
  {
    name: 'spdlog',
    licence: 'MIT',
    what: 'The program’s log.',
    notices: ['Copyright © 2016 Gabi Melman.', 'Licensed under the MIT License.'],
  },
  {
    name: '{fmt}',
    licence: 'MIT',
    what: 'Text formatting for the log and the messages.',
    notices: [
      'Copyright © 2012–present Victor Zverovich and {fmt} contributors.',
      'Licensed under the MIT License, with an optional exception for binary distribution.',
    ],
  },
  {
    name: 'Brotli',
    licence: 'MIT',
    what: 'Unpacks this interface’s files, which the program carries compressed.',
    notices: ['Copyright © 2009–2016 the Brotli Authors.', 'Licensed under the MIT License.'],
  },
  {
    name: 'Mozilla CA certificate list',
    licence: 'MPL-2.0',
    what: 'The built-in list of trusted root certificates, taken from Debian’s ca-certificates.',
    notices: [
      'Copyright © Mozilla Contributors.',
      'Licensed under the Mozilla Public License 2.0; its source form is Mozilla’s ' +
        'certdata.txt, published with Mozilla’s NSS.',
    ],
  },
];

export const CREDITS_CLOSING =
  'GTK, GLib and WebKitGTK are under the GNU Lesser General Public License; the program ' +
  'links them as shared libraries of the system, so they can be replaced by modified ' +
  'versions, and their source is available from the system’s distributor. The list of ' +
  'root certificates is under the Mozilla Public License 2.0. The other components are ' +
  'under permissive licences (MIT, Apache 2.0, the Boost and curl licences, the Unicode ' +
  'licence, and the SIL OFL for the font). The full licence texts come with each ' +
  'component’s source package.';
