import type { EulaText } from './types.ts';

export const de: EulaText = {
  title: 'Endbenutzer-Lizenzvertrag',
  intro: [
    'Dieser Endbenutzer-Lizenzvertrag („Vertrag“) ist eine rechtliche Vereinbarung zwischen Ihnen und Tessaloran („wir“, „uns“) über Velantrix Tavori, das Desktop-Programm, seine Oberfläche, seine Dokumentation und seine Updates (zusammen die „Software“).',
    'Mit der Installation oder Nutzung der Software nehmen Sie diesen Vertrag an. Wenn Sie ihn nicht annehmen, installieren und nutzen Sie die Software nicht.',
  ],
  sections: [
    {
      heading: 'Einräumung der Lizenz',
      paragraphs: [
        'Wir räumen Ihnen eine nicht ausschließliche, nicht übertragbare Lizenz ein, die Software auf Computern, die Ihnen gehören oder die Sie verwalten, zu installieren und zur Steuerung von Sonos-Systemen in Ihrem eigenen Studio oder Betrieb zu nutzen.',
      ],
    },
    {
      heading: 'Einschränkungen',
      paragraphs: [
        'Sie dürfen die Software weder verkaufen, vermieten, verleihen noch unterlizenzieren, ihre Hinweise nicht entfernen und sie nicht zurückentwickeln, dekompilieren oder disassemblieren, soweit das Gesetz dies nicht trotz dieser Einschränkung erlaubt.',
      ],
    },
    {
      heading: 'Eigentum',
      paragraphs: [
        'Die Software wird lizenziert, nicht verkauft. Alle Rechte an ihr, einschließlich jeder Kopie, verbleiben bei uns und unseren Lizenzgebern. Die Namen Velantrix und Tavori und ihre Logos sind unsere Marken.',
      ],
    },
    {
      heading: 'Komponenten Dritter',
      paragraphs: [
        'Die Software enthält Komponenten anderer Hersteller, die unter „Credits“ aufgeführt sind. Jede davon steht unter ihrer eigenen Lizenz, die für diese Komponente Vorrang vor diesem Vertrag hat.',
      ],
    },
    {
      heading: 'Sonos und lizenzierte Inhalte',
      paragraphs: [
        'Die Software ist ein unabhängiges Produkt. Sonos ist eine Marke von Sonos, Inc.; wir sind mit Sonos, Inc. weder verbunden noch von Sonos, Inc. unterstützt oder gesponsert.',
        'Sie sind dafür verantwortlich, nur Inhalte abzuspielen, für die Sie am Ort der Wiedergabe eine Lizenz besitzen.',
      ],
    },
    {
      heading: 'Netzwerkverbindungen',
      paragraphs: [
        'Die Software spricht nur mit den Sonos-Playern in Ihrem lokalen Netzwerk. Sie sendet weder Audio noch Titel-, Playlist- oder andere Metadaten an uns oder an einen Cloud-Dienst.',
        'Beim Start fragt sie einmal bei unserem Webserver nach, ob es eine neuere Version gibt; danach nur, wenn Sie „Nach Updates suchen“ drücken. Es gibt keine regelmäßige Abfrage und keine Nutzungsverfolgung.',
        'Das Öffnen des Bereichs „Neuigkeiten“ lädt eine Seite von diesem Server. Das Senden von Feedback schickt Ihre Nachricht mit Ihrem Namen und Ihrer E-Mail-Adresse an uns, zusammen mit einer Kopie der Einstellungen der Software (Ihre Player und deren Netzwerkadressen, Karten- und Zonennamen, gespeicherte Standorte, Darstellungs- und Fernsteuerungseinstellungen), damit sich Ihre Meldung nachvollziehen lässt; das Zugangstoken der Control API wird aus dieser Kopie entfernt. Beides geschieht nur auf Ihre Aktion hin.',
        'Der UDP-Befehlsempfänger und, wenn Sie sie einschalten, die Control API nehmen Befehle anderer Geräte in Ihrem Netzwerk an.',
        'Wenn Sie unseren Server sperren, bleibt die Software voll nutzbar: Die Steuerung der Player braucht nur das lokale Netzwerk.',
      ],
    },
    {
      heading: 'Updates',
      paragraphs: [
        'Die Prüfung beim Start teilt Ihnen nur mit, dass es eine neuere Version gibt. Ein Update wird nur heruntergeladen und sein Installationsprogramm nur geöffnet, wenn Sie „Nach Updates suchen“ oder „Update verfügbar“ drücken. Updates fallen unter diesen Vertrag, sofern sie keine eigenen Bedingungen mitbringen.',
      ],
    },
    {
      heading: 'Keine Gewährleistung',
      paragraphs: [
        'Die Software wird „wie besehen“ bereitgestellt, ohne ausdrückliche oder stillschweigende Gewährleistung jeder Art, einschließlich der Marktgängigkeit, der Eignung für einen bestimmten Zweck und der Nichtverletzung von Rechten. Wir gewährleisten nicht, dass sie fehlerfrei oder ohne Unterbrechung arbeitet.',
      ],
    },
    {
      heading: 'Haftungsbeschränkung',
      paragraphs: [
        'Soweit gesetzlich zulässig, haften wir nicht für indirekte, zufällige, besondere oder Folgeschäden, für den Verlust von Daten, Einnahmen oder Gewinn oder für unterbrochene Sendungen oder Aufführungen aus der Nutzung der Software. Unsere Gesamthaftung ist auf den Betrag begrenzt, den Sie für die Software bezahlt haben.',
      ],
    },
    {
      heading: 'Beendigung',
      paragraphs: [
        'Dieser Vertrag gilt, bis er endet. Er endet sofort, wenn Sie gegen ihn verstoßen. Mit seinem Ende müssen Sie die Nutzung der Software einstellen und jede Kopie löschen.',
      ],
    },
    {
      heading: 'Anwendbares Recht',
      paragraphs: [
        'Für diesen Vertrag gilt das Recht des Landes, in dem Tessaloran seinen eingetragenen Sitz hat, unter Ausschluss seiner Kollisionsnormen. Zwingender Verbraucherschutz in Ihrem eigenen Land bleibt unberührt.',
      ],
    },
    {
      heading: 'Gesamte Vereinbarung',
      paragraphs: [
        'Dieser Vertrag ist die gesamte Vereinbarung zwischen Ihnen und uns über die Software. Ist eine Bestimmung unwirksam, bleiben die übrigen in Kraft. Fragen zu diesem Vertrag können Sie uns über den Bereich „Feedback“ senden.',
      ],
    },
  ],
};
