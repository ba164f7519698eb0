import type { EulaText } from './types.ts';

export const es: EulaText = {
  title: 'Contrato de licencia de usuario final',
  intro: [
    'Este contrato de licencia de usuario final («Contrato») es un acuerdo legal entre usted y Tessaloran («nosotros») sobre Velantrix Tavori, el programa de escritorio, su interfaz, su documentación y sus actualizaciones (en conjunto, el «Software»).',
    'Al instalar o usar el Software acepta este Contrato. Si no lo acepta, no instale ni use el Software.',
  ],
  sections: [
    {
      heading: 'Concesión de la licencia',
      paragraphs: [
        'Le concedemos una licencia no exclusiva e intransferible para instalar y usar el Software en ordenadores de su propiedad o bajo su control, para controlar sistemas Sonos en su propio estudio o empresa.',
      ],
    },
    {
      heading: 'Restricciones',
      paragraphs: [
        'No puede vender, alquilar, prestar ni sublicenciar el Software, eliminar sus avisos, ni aplicarle ingeniería inversa, descompilarlo o desensamblarlo, salvo en la medida en que la ley lo permita pese a esta restricción.',
      ],
    },
    {
      heading: 'Propiedad',
      paragraphs: [
        'El Software se licencia, no se vende. Nosotros y nuestros licenciantes conservamos todos los derechos sobre él, incluida cada copia. Los nombres Velantrix y Tavori y sus logotipos son marcas nuestras.',
      ],
    },
    {
      heading: 'Componentes de terceros',
      paragraphs: [
        'El Software contiene componentes de terceros, enumerados en «Credits». Cada uno se ofrece bajo su propia licencia, que para ese componente prevalece sobre este Contrato.',
      ],
    },
    {
      heading: 'Sonos y contenido con licencia',
      paragraphs: [
        'El Software es un producto independiente. Sonos es una marca comercial de Sonos, Inc.; no estamos afiliados a Sonos, Inc. ni contamos con su respaldo o patrocinio.',
        'Usted es responsable de reproducir únicamente contenido para el que tenga licencia en el lugar donde lo reproduce.',
      ],
    },
    {
      heading: 'Conexiones de red',
      paragraphs: [
        'El Software se comunica solo con los reproductores Sonos de su red local. No envía audio ni metadatos de pistas, listas de reproducción u otros, ni a nosotros ni a ningún servicio en la nube.',
        'Al arrancar pregunta una vez a nuestro servidor web si existe una versión más reciente; después solo lo hace cuando usted pulsa «Buscar actualizaciones». No hay consultas periódicas ni seguimiento de uso.',
        'Abrir el panel «Novedades» carga una página de ese servidor. Enviar comentarios nos envía su mensaje, con su nombre y su dirección de correo electrónico, junto con una copia de los ajustes del Software (sus reproductores y sus direcciones de red, los nombres de tarjetas y zonas, las ubicaciones guardadas y los ajustes de apariencia y de control remoto) para poder reproducir su informe; el token de acceso de la Control API se elimina de esa copia. Ambas cosas ocurren solo cuando usted realiza esa acción.',
        'El receptor de comandos UDP y, si la activa, la Control API aceptan comandos de otros equipos de su red.',
        'Bloquear nuestro servidor deja el Software plenamente utilizable: controlar los reproductores solo requiere la red local.',
      ],
    },
    {
      heading: 'Actualizaciones',
      paragraphs: [
        'La comprobación al arrancar solo le indica que existe una versión más reciente. Una actualización solo se descarga y su instalador solo se abre cuando usted pulsa «Buscar actualizaciones» o «Actualización disponible». Las actualizaciones quedan cubiertas por este Contrato salvo que incluyan condiciones propias.',
      ],
    },
    {
      heading: 'Sin garantía',
      paragraphs: [
        'El Software se proporciona «tal cual», sin garantía de ningún tipo, expresa o implícita, incluidas las de comerciabilidad, idoneidad para un fin determinado y no infracción. No garantizamos que esté libre de errores ni que funcione sin interrupciones.',
      ],
    },
    {
      heading: 'Limitación de responsabilidad',
      paragraphs: [
        'En la medida en que la ley lo permita, no respondemos de daños indirectos, incidentales, especiales o consecuentes, de la pérdida de datos, ingresos o beneficios, ni de emisiones o actuaciones interrumpidas derivadas del uso del Software. Nuestra responsabilidad total se limita al importe que usted pagó por el Software.',
      ],
    },
    {
      heading: 'Terminación',
      paragraphs: [
        'Este Contrato sigue en vigor hasta que termine. Termina de inmediato si usted lo incumple. Al terminar, debe dejar de usar el Software y borrar todas sus copias.',
      ],
    },
    {
      heading: 'Legislación aplicable',
      paragraphs: [
        'Este Contrato se rige por la ley del país en el que Tessaloran tiene su domicilio social, sin tener en cuenta sus normas de conflicto de leyes. La protección obligatoria de los consumidores en su propio país no se ve afectada.',
      ],
    },
    {
      heading: 'Acuerdo completo',
      paragraphs: [
        'Este Contrato es el acuerdo completo entre usted y nosotros sobre el Software. Si una disposición se declara inválida, las demás siguen vigentes. Puede enviarnos preguntas sobre este Contrato desde el panel «Comentarios».',
      ],
    },
  ],
};
