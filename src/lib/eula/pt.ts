import type { EulaText } from './types.ts';

export const pt: EulaText = {
  title: 'Contrato de licença de utilizador final',
  intro: [
    'Este contrato de licença de utilizador final (o «Contrato») é um acordo legal entre si e a Tessaloran («nós») relativo ao Velantrix Tavori, o programa de ambiente de trabalho, a sua interface, a sua documentação e as suas atualizações (em conjunto, o «Software»).',
    'Ao instalar ou utilizar o Software, aceita este Contrato. Se não o aceitar, não instale nem utilize o Software.',
  ],
  sections: [
    {
      heading: 'Concessão da licença',
      paragraphs: [
        'Concedemos-lhe uma licença não exclusiva e intransmissível para instalar e utilizar o Software em computadores que lhe pertençam ou que controle, para controlar sistemas Sonos no seu próprio estúdio ou empresa.',
      ],
    },
    {
      heading: 'Restrições',
      paragraphs: [
        'Não pode vender, alugar, emprestar nem sublicenciar o Software, remover os seus avisos, nem fazer engenharia inversa, descompilá-lo ou desmontá-lo, exceto na medida em que a lei o permita apesar desta restrição.',
      ],
    },
    {
      heading: 'Propriedade',
      paragraphs: [
        'O Software é licenciado, não vendido. Nós e os nossos licenciadores mantemos todos os direitos sobre ele, incluindo cada cópia. Os nomes Velantrix e Tavori e os seus logótipos são marcas nossas.',
      ],
    },
    {
      heading: 'Componentes de terceiros',
      paragraphs: [
        'O Software contém componentes de terceiros, enumerados em «Credits». Cada um é fornecido sob a sua própria licença, que para esse componente prevalece sobre este Contrato.',
      ],
    },
    {
      heading: 'Sonos e conteúdos licenciados',
      paragraphs: [
        'O Software é um produto independente. Sonos é uma marca comercial da Sonos, Inc.; não somos afiliados da Sonos, Inc., nem por ela aprovados ou patrocinados.',
        'É responsável por reproduzir apenas conteúdos para os quais tenha licença no local onde os reproduz.',
      ],
    },
    {
      heading: 'Ligações de rede',
      paragraphs: [
        'O Software comunica apenas com os leitores Sonos da sua rede local. Não envia áudio nem metadados de faixas, listas de reprodução ou outros, nem para nós nem para qualquer serviço na nuvem.',
        'No arranque pergunta uma vez ao nosso servidor web se existe uma versão mais recente; depois disso só o faz quando prime «Procurar atualizações». Não há consultas periódicas nem registo de utilização.',
        'Abrir o painel «Novidades» carrega uma página desse servidor. Enviar comentários envia-nos a sua mensagem, com o seu nome e endereço de e-mail, juntamente com uma cópia das definições do Software (os seus leitores e os respetivos endereços de rede, nomes de cartões e zonas, localizações guardadas, definições de aspeto e de controlo remoto) para que o seu relato possa ser reproduzido; o token de acesso da Control API é retirado dessa cópia. Ambas as coisas só acontecem por ação sua.',
        'O recetor de comandos UDP e, se a ativar, a Control API aceitam comandos de outros equipamentos da sua rede.',
        'Bloquear o nosso servidor deixa o Software plenamente utilizável: controlar os leitores só precisa da rede local.',
      ],
    },
    {
      heading: 'Atualizações',
      paragraphs: [
        'A verificação no arranque apenas lhe indica que existe uma versão mais recente. Uma atualização só é transferida e o seu instalador só é aberto quando prime «Procurar atualizações» ou «Atualização disponível». As atualizações ficam abrangidas por este Contrato, salvo se vierem acompanhadas de condições próprias.',
      ],
    },
    {
      heading: 'Sem garantia',
      paragraphs: [
        'O Software é fornecido «tal como está», sem garantia de qualquer tipo, expressa ou implícita, incluindo as de comercialização, adequação a um fim específico e não violação. Não garantimos que esteja isento de erros nem que funcione sem interrupções.',
      ],
    },
    {
      heading: 'Limitação de responsabilidade',
      paragraphs: [
        'Na medida em que a lei o permita, não somos responsáveis por danos indiretos, incidentais, especiais ou consequentes, pela perda de dados, receitas ou lucros, nem por emissões ou atuações interrompidas decorrentes da utilização do Software. A nossa responsabilidade total limita-se ao montante que pagou pelo Software.',
      ],
    },
    {
      heading: 'Cessação',
      paragraphs: [
        'Este Contrato mantém-se em vigor até cessar. Cessa de imediato se o violar. Quando cessar, deve deixar de utilizar o Software e apagar todas as cópias.',
      ],
    },
    {
      heading: 'Lei aplicável',
      paragraphs: [
        'Este Contrato rege-se pela lei do país onde a Tessaloran tem a sua sede social, sem atender às suas normas de conflitos de leis. A proteção imperativa dos consumidores no seu próprio país não é afetada.',
      ],
    },
    {
      heading: 'Acordo integral',
      paragraphs: [
        'Este Contrato constitui o acordo integral entre si e nós sobre o Software. Se uma disposição for considerada inválida, as restantes mantêm-se em vigor. Pode enviar-nos perguntas sobre este Contrato a partir do painel «Comentários».',
      ],
    },
  ],
};
