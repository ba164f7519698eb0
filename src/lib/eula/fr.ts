import type { EulaText } from './types.ts';

export const fr: EulaText = {
  title: 'Contrat de licence utilisateur final',
  intro: [
    'Le présent contrat de licence utilisateur final (le « Contrat ») est un accord juridique entre vous et Tessaloran (« nous ») portant sur Velantrix Tavori, le programme de bureau, son interface, sa documentation et ses mises à jour (ensemble, le « Logiciel »).',
    'En installant ou en utilisant le Logiciel, vous acceptez le présent Contrat. Si vous ne l’acceptez pas, n’installez pas et n’utilisez pas le Logiciel.',
  ],
  sections: [
    {
      heading: 'Octroi de licence',
      paragraphs: [
        'Nous vous accordons une licence non exclusive et non transférable pour installer et utiliser le Logiciel sur des ordinateurs qui vous appartiennent ou que vous contrôlez, afin de piloter des systèmes Sonos dans votre propre studio ou entreprise.',
      ],
    },
    {
      heading: 'Restrictions',
      paragraphs: [
        'Vous ne pouvez pas vendre, louer, prêter ou sous-licencier le Logiciel, en retirer les mentions, ni le désosser, le décompiler ou le désassembler, sauf dans la mesure où la loi l’autorise malgré cette restriction.',
      ],
    },
    {
      heading: 'Propriété',
      paragraphs: [
        'Le Logiciel est concédé sous licence, non vendu. Nous et nos concédants conservons tous les droits sur celui-ci, y compris sur chaque copie. Les noms Velantrix et Tavori et leurs logos sont nos marques.',
      ],
    },
    {
      heading: 'Composants de tiers',
      paragraphs: [
        'Le Logiciel contient des composants réalisés par des tiers, énumérés sous « Credits ». Chacun est fourni sous sa propre licence, qui prévaut sur le présent Contrat pour ce composant.',
      ],
    },
    {
      heading: 'Sonos et contenus sous licence',
      paragraphs: [
        'Le Logiciel est un produit indépendant. Sonos est une marque de Sonos, Inc. ; nous ne sommes ni affiliés à Sonos, Inc., ni approuvés ou parrainés par elle.',
        'Il vous incombe de ne diffuser que des contenus pour lesquels vous disposez d’une licence à l’endroit où vous les diffusez.',
      ],
    },
    {
      heading: 'Connexions réseau',
      paragraphs: [
        'Le Logiciel ne communique qu’avec les lecteurs Sonos de votre réseau local. Il n’envoie ni audio, ni métadonnées de titres, de listes de lecture ou autres, ni à nous ni à aucun service en nuage.',
        'Au démarrage, il demande une fois à notre serveur web si une version plus récente existe ; ensuite, il ne le fait que lorsque vous appuyez sur « Rechercher une mise à jour ». Il n’y a ni interrogation périodique ni suivi de l’utilisation.',
        'L’ouverture du panneau « Actualités » charge une page depuis ce serveur. L’envoi de commentaires nous transmet votre message, avec votre nom et votre adresse e-mail, accompagné d’une copie des réglages du Logiciel (vos lecteurs et leurs adresses réseau, les noms des cartes et des zones, les emplacements enregistrés, les réglages d’apparence et de commande à distance) afin que votre signalement puisse être reproduit ; le jeton d’accès de la Control API est retiré de cette copie. Ces deux échanges n’ont lieu que sur votre action.',
        'Le récepteur de commandes UDP et, si vous l’activez, la Control API acceptent des commandes d’autres équipements de votre réseau.',
        'Bloquer notre serveur laisse le Logiciel pleinement utilisable : piloter les lecteurs ne nécessite que le réseau local.',
      ],
    },
    {
      heading: 'Mises à jour',
      paragraphs: [
        'La vérification au démarrage vous indique seulement qu’une version plus récente existe. Une mise à jour n’est téléchargée et son programme d’installation ouvert que lorsque vous appuyez sur « Rechercher une mise à jour » ou « Mise à jour disponible ». Les mises à jour sont couvertes par le présent Contrat, sauf si elles sont accompagnées de leurs propres conditions.',
      ],
    },
    {
      heading: 'Absence de garantie',
      paragraphs: [
        'Le Logiciel est fourni « en l’état », sans garantie d’aucune sorte, expresse ou implicite, notamment de qualité marchande, d’adéquation à un usage particulier et d’absence de contrefaçon. Nous ne garantissons pas qu’il soit exempt d’erreurs ni qu’il fonctionne sans interruption.',
      ],
    },
    {
      heading: 'Limitation de responsabilité',
      paragraphs: [
        'Dans la mesure permise par la loi, nous ne sommes pas responsables des dommages indirects, accessoires, spéciaux ou consécutifs, de la perte de données, de revenus ou de bénéfices, ni des diffusions ou représentations interrompues résultant de l’utilisation du Logiciel. Notre responsabilité totale est limitée au montant que vous avez payé pour le Logiciel.',
      ],
    },
    {
      heading: 'Résiliation',
      paragraphs: [
        'Le présent Contrat reste en vigueur jusqu’à sa fin. Il prend fin immédiatement si vous ne le respectez pas. À sa fin, vous devez cesser d’utiliser le Logiciel et en supprimer toutes les copies.',
      ],
    },
    {
      heading: 'Droit applicable',
      paragraphs: [
        'Le présent Contrat est régi par le droit du pays où Tessaloran a son siège social, sans égard à ses règles de conflit de lois. La protection impérative des consommateurs dans votre propre pays n’est pas affectée.',
      ],
    },
    {
      heading: 'Intégralité de l’accord',
      paragraphs: [
        'Le présent Contrat constitue l’intégralité de l’accord entre vous et nous concernant le Logiciel. Si une disposition est déclarée invalide, les autres restent en vigueur. Vous pouvez nous adresser vos questions sur ce Contrat depuis le panneau « Commentaires ».',
      ],
    },
  ],
};
