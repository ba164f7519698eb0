import type { EulaText } from './types.ts';

export const en: EulaText = {
  title: 'End-User Licence Agreement',
  intro: [
    'This End-User Licence Agreement (“Agreement”) is a legal agreement between you and Tessaloran (“we”, “us”) for Velantrix Tavori, the desktop program, its interface, its documentation and its updates (together, the “Software”).',
    'By installing or using the Software you accept this Agreement. If you do not accept it, do not install or use the Software.',
  ],
  sections: [
    {
      heading: 'Grant of licence',
      paragraphs: [
        'We grant you a non-exclusive, non-transferable licence to install and use the Software on computers that you own or control, for controlling Sonos systems in your own studio or business.',
      ],
    },
    {
      heading: 'Restrictions',
      paragraphs: [
        'You may not sell, rent, lend or sublicense the Software, remove its notices, or reverse engineer, decompile or disassemble it, except where the law allows this despite this restriction.',
      ],
    },
    {
      heading: 'Ownership',
      paragraphs: [
        'The Software is licensed, not sold. We and our licensors keep all rights, title and interest in it, including every copy. The names Velantrix and Tavori and their logos are our marks.',
      ],
    },
    {
      heading: 'Components of others',
      paragraphs: [
        'The Software contains components made by others, listed under Credits. Each of them is provided under its own licence, which for that component takes precedence over this Agreement.',
      ],
    },
    {
      heading: 'Sonos and licensed content',
      paragraphs: [
        'The Software is an independent product. Sonos is a trademark of Sonos, Inc.; we are not affiliated with, endorsed by or sponsored by Sonos, Inc.',
        'You are responsible for playing only content that you are licensed to play in the place where you play it.',
      ],
    },
    {
      heading: 'Network connections',
      paragraphs: [
        'The Software talks to the Sonos players on your local network only. It sends no audio and no track, playlist or other metadata to us or to any cloud service.',
        'At start-up it asks our web server once whether a newer version exists; after that it does so only when you press “Check for Update”. There is no periodic polling and no usage tracking.',
        'Opening the News panel loads a page from that server. Sending feedback sends your message, with your name and e-mail address, to us, together with a copy of the Software’s settings (your players and their network addresses, card and zone names, saved locations, appearance and remote-control settings) so that your report can be reproduced; the access token of the Control API is removed from that copy. Both happen only when you take that action.',
        'The UDP command listener, and the Control API when you switch it on, accept commands from other equipment on your network.',
        'Blocking our server leaves the Software fully usable: controlling the players needs only the local network.',
      ],
    },
    {
      heading: 'Updates',
      paragraphs: [
        'The check at start-up only tells you that a newer version exists. An update is downloaded and its installer opened only when you press “Check for Update” or “Update available”. Updates are covered by this Agreement unless they come with terms of their own.',
      ],
    },
    {
      heading: 'No warranty',
      paragraphs: [
        'The Software is provided “as is”, without warranty of any kind, express or implied, including warranties of merchantability, fitness for a particular purpose and non-infringement. We do not warrant that it is free of errors or that it works without interruption.',
      ],
    },
    {
      heading: 'Limitation of liability',
      paragraphs: [
        'To the extent the law allows, we are not liable for indirect, incidental, special or consequential damages, for loss of data, revenue or profit, or for interrupted broadcasts or performances arising from the use of the Software. Our total liability is limited to the amount you paid for the Software.',
      ],
    },
    {
      heading: 'Termination',
      paragraphs: [
        'This Agreement remains in force until it ends. It ends at once if you breach it. When it ends, you must stop using the Software and delete every copy.',
      ],
    },
    {
      heading: 'Governing law',
      paragraphs: [
        'This Agreement is governed by the law of the country in which Tessaloran has its registered office, without regard to its conflict-of-law rules. Mandatory consumer protection in your own country is not affected.',
      ],
    },
    {
      heading: 'Entire agreement',
      paragraphs: [
        'This Agreement is the entire agreement between you and us about the Software. If a provision is held invalid, the others remain in force. Questions about this Agreement can be sent to us through the Feedback panel.',
      ],
    },
  ],
};
