import type { EulaText } from './types.ts';

export const nl: EulaText = {
  title: 'Licentieovereenkomst voor eindgebruikers',
  intro: [
    'Deze licentieovereenkomst voor eindgebruikers (de „Overeenkomst”) is een juridische overeenkomst tussen u en Tessaloran („wij”, „ons”) over Velantrix Tavori, het desktopprogramma, de interface, de documentatie en de updates ervan (samen de „Software”).',
    'Door de Software te installeren of te gebruiken aanvaardt u deze Overeenkomst. Aanvaardt u haar niet, installeer en gebruik de Software dan niet.',
  ],
  sections: [
    {
      heading: 'Verlening van de licentie',
      paragraphs: [
        'Wij verlenen u een niet-exclusieve, niet-overdraagbare licentie om de Software te installeren en te gebruiken op computers die u bezit of beheert, voor het bedienen van Sonos-systemen in uw eigen studio of bedrijf.',
      ],
    },
    {
      heading: 'Beperkingen',
      paragraphs: [
        'U mag de Software niet verkopen, verhuren, uitlenen of in sublicentie geven, de vermeldingen erin niet verwijderen, en haar niet terugontwikkelen, decompileren of disassembleren, behalve voor zover de wet dat ondanks deze beperking toestaat.',
      ],
    },
    {
      heading: 'Eigendom',
      paragraphs: [
        'De Software wordt in licentie gegeven, niet verkocht. Wij en onze licentiegevers behouden alle rechten erop, ook op elke kopie. De namen Velantrix en Tavori en hun logo’s zijn onze merken.',
      ],
    },
    {
      heading: 'Onderdelen van derden',
      paragraphs: [
        'De Software bevat onderdelen van derden, vermeld onder „Credits”. Elk ervan valt onder een eigen licentie, die voor dat onderdeel voorgaat op deze Overeenkomst.',
      ],
    },
    {
      heading: 'Sonos en gelicentieerde inhoud',
      paragraphs: [
        'De Software is een onafhankelijk product. Sonos is een handelsmerk van Sonos, Inc.; wij zijn niet verbonden aan Sonos, Inc. en worden er niet door onderschreven of gesponsord.',
        'U bent er zelf verantwoordelijk voor alleen inhoud af te spelen waarvoor u op de plaats van afspelen een licentie hebt.',
      ],
    },
    {
      heading: 'Netwerkverbindingen',
      paragraphs: [
        'De Software communiceert alleen met de Sonos-spelers in uw lokale netwerk. Zij stuurt geen audio en geen nummer-, afspeellijst- of andere metadata naar ons of naar een clouddienst.',
        'Bij het starten vraagt zij onze webserver één keer of er een nieuwere versie is; daarna alleen wanneer u op „Controleren op updates” drukt. Er is geen periodieke controle en geen gebruiksregistratie.',
        'Het openen van het paneel „Nieuws” laadt een pagina van die server. Het versturen van feedback stuurt uw bericht met uw naam en e-mailadres naar ons, samen met een kopie van de instellingen van de Software (uw spelers en hun netwerkadressen, kaart- en zonenamen, opgeslagen locaties, weergave- en afstandsbedieningsinstellingen), zodat uw melding kan worden nagespeeld; het toegangstoken van de Control API wordt uit die kopie verwijderd. Beide gebeuren alleen op uw actie.',
        'De UDP-opdrachtontvanger en, als u die inschakelt, de Control API nemen opdrachten aan van andere apparatuur in uw netwerk.',
        'Als u onze server blokkeert, blijft de Software volledig bruikbaar: voor het bedienen van de spelers is alleen het lokale netwerk nodig.',
      ],
    },
    {
      heading: 'Updates',
      paragraphs: [
        'De controle bij het starten meldt alleen dat er een nieuwere versie is. Een update wordt alleen gedownload en het installatieprogramma alleen geopend wanneer u op „Controleren op updates” of „Update beschikbaar” drukt. Updates vallen onder deze Overeenkomst, tenzij ze eigen voorwaarden meebrengen.',
      ],
    },
    {
      heading: 'Geen garantie',
      paragraphs: [
        'De Software wordt geleverd „zoals ze is”, zonder enige uitdrukkelijke of stilzwijgende garantie, waaronder die van verkoopbaarheid, geschiktheid voor een bepaald doel en niet-inbreuk. Wij garanderen niet dat zij foutloos of zonder onderbreking werkt.',
      ],
    },
    {
      heading: 'Beperking van aansprakelijkheid',
      paragraphs: [
        'Voor zover de wet het toestaat, zijn wij niet aansprakelijk voor indirecte, incidentele, bijzondere of gevolgschade, voor verlies van gegevens, inkomsten of winst, of voor onderbroken uitzendingen of voorstellingen door het gebruik van de Software. Onze totale aansprakelijkheid is beperkt tot het bedrag dat u voor de Software hebt betaald.',
      ],
    },
    {
      heading: 'Beëindiging',
      paragraphs: [
        'Deze Overeenkomst blijft van kracht tot zij eindigt. Zij eindigt onmiddellijk als u haar schendt. Wanneer zij eindigt, moet u stoppen met het gebruik van de Software en elke kopie verwijderen.',
      ],
    },
    {
      heading: 'Toepasselijk recht',
      paragraphs: [
        'Op deze Overeenkomst is het recht van toepassing van het land waar Tessaloran statutair gevestigd is, met uitsluiting van de regels van internationaal privaatrecht. Dwingende consumentenbescherming in uw eigen land blijft onverlet.',
      ],
    },
    {
      heading: 'Volledige overeenkomst',
      paragraphs: [
        'Deze Overeenkomst is de volledige overeenkomst tussen u en ons over de Software. Is een bepaling ongeldig, dan blijven de overige van kracht. Vragen over deze Overeenkomst kunt u ons sturen via het paneel „Feedback”.',
      ],
    },
  ],
};
