// One language's licence agreement: its title and introduction, the numbered
// sections, each a heading and its paragraphs.
export interface EulaText {
  title: string;
  intro: string[];
  sections: { heading: string; paragraphs: string[] }[];
}
