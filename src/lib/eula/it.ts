import type { EulaText } from './types.ts';

export const it: EulaText = {
  title: 'Contratto di licenza con l’utente finale',
  intro: [
    'Il presente contratto di licenza con l’utente finale (il «Contratto») è un accordo legale tra l’utente e Tessaloran («noi») relativo a Velantrix Tavori, il programma desktop, la sua interfaccia, la sua documentazione e i suoi aggiornamenti (insieme, il «Software»).',
    'Installando o usando il Software l’utente accetta il presente Contratto. Se non lo accetta, non installi né usi il Software.',
  ],
  sections: [
    {
      heading: 'Concessione della licenza',
      paragraphs: [
        'Concediamo all’utente una licenza non esclusiva e non trasferibile per installare e usare il Software su computer di sua proprietà o sotto il suo controllo, per controllare sistemi Sonos nel proprio studio o nella propria attività.',
      ],
    },
    {
      heading: 'Limitazioni',
      paragraphs: [
        'L’utente non può vendere, noleggiare, prestare o concedere in sublicenza il Software, rimuoverne le note, né decodificarlo, decompilarlo o disassemblarlo, salvo nella misura in cui la legge lo consenta nonostante questa limitazione.',
      ],
    },
    {
      heading: 'Proprietà',
      paragraphs: [
        'Il Software è concesso in licenza, non venduto. Noi e i nostri licenzianti conserviamo tutti i diritti su di esso, comprese tutte le copie. I nomi Velantrix e Tavori e i relativi loghi sono nostri marchi.',
      ],
    },
    {
      heading: 'Componenti di terzi',
      paragraphs: [
        'Il Software contiene componenti realizzati da terzi, elencati in «Credits». Ciascuno è fornito con la propria licenza, che per quel componente prevale sul presente Contratto.',
      ],
    },
    {
      heading: 'Sonos e contenuti concessi in licenza',
      paragraphs: [
        'Il Software è un prodotto indipendente. Sonos è un marchio di Sonos, Inc.; non siamo affiliati a Sonos, Inc., né da essa approvati o sponsorizzati.',
        'L’utente è responsabile di riprodurre soltanto contenuti per i quali dispone di una licenza nel luogo in cui li riproduce.',
      ],
    },
    {
      heading: 'Connessioni di rete',
      paragraphs: [
        'Il Software comunica solo con i lettori Sonos della rete locale. Non invia audio né metadati di brani, playlist o altro, né a noi né ad alcun servizio cloud.',
        'All’avvio chiede una volta al nostro server web se esiste una versione più recente; in seguito lo fa solo quando l’utente preme «Cerca aggiornamenti». Non vi sono interrogazioni periodiche né tracciamento dell’uso.',
        'L’apertura del pannello «Novità» carica una pagina da quel server. L’invio di un feedback ci trasmette il messaggio, con il nome e l’indirizzo e-mail dell’utente, insieme a una copia delle impostazioni del Software (i lettori e i loro indirizzi di rete, i nomi di schede e zone, le posizioni salvate, le impostazioni di aspetto e di controllo remoto) così da poter riprodurre la segnalazione; il token di accesso della Control API viene rimosso da questa copia. Entrambe le cose avvengono solo su azione dell’utente.',
        'Il ricevitore di comandi UDP e, se attivata, la Control API accettano comandi da altre apparecchiature della rete.',
        'Bloccare il nostro server lascia il Software pienamente utilizzabile: il controllo dei lettori richiede solo la rete locale.',
      ],
    },
    {
      heading: 'Aggiornamenti',
      paragraphs: [
        'Il controllo all’avvio indica soltanto che esiste una versione più recente. Un aggiornamento viene scaricato e il suo programma di installazione aperto solo quando l’utente preme «Cerca aggiornamenti» o «Aggiornamento disponibile». Gli aggiornamenti rientrano nel presente Contratto, salvo che siano accompagnati da condizioni proprie.',
      ],
    },
    {
      heading: 'Nessuna garanzia',
      paragraphs: [
        'Il Software è fornito «così com’è», senza garanzie di alcun tipo, espresse o implicite, comprese quelle di commerciabilità, idoneità a uno scopo particolare e non violazione. Non garantiamo che sia privo di errori né che funzioni senza interruzioni.',
      ],
    },
    {
      heading: 'Limitazione di responsabilità',
      paragraphs: [
        'Nei limiti consentiti dalla legge, non rispondiamo di danni indiretti, incidentali, speciali o consequenziali, della perdita di dati, ricavi o profitti, né di trasmissioni o esibizioni interrotte derivanti dall’uso del Software. La nostra responsabilità complessiva è limitata all’importo pagato dall’utente per il Software.',
      ],
    },
    {
      heading: 'Risoluzione',
      paragraphs: [
        'Il presente Contratto resta in vigore fino alla sua cessazione. Cessa immediatamente in caso di violazione. Alla cessazione l’utente deve smettere di usare il Software e cancellarne ogni copia.',
      ],
    },
    {
      heading: 'Legge applicabile',
      paragraphs: [
        'Il presente Contratto è regolato dalla legge del paese in cui Tessaloran ha la propria sede legale, senza riguardo alle sue norme sul conflitto di leggi. Resta salva la tutela inderogabile dei consumatori nel paese dell’utente.',
      ],
    },
    {
      heading: 'Intero accordo',
      paragraphs: [
        'Il presente Contratto costituisce l’intero accordo tra l’utente e noi riguardo al Software. Se una disposizione è dichiarata invalida, le altre restano in vigore. Le domande su questo Contratto possono esserci inviate dal pannello «Feedback».',
      ],
    },
  ],
};
