// The help panels' texts: paragraphs split at line breaks, **bold** runs marked. The result is
// plain data that the panel shows as text, so markup inside a text is never read as HTML.

export interface HelpRun {
  text: string;
  bold: boolean;
}

/** One line of a help text, as its runs; an empty line is an empty list. */
export type HelpLine = HelpRun[];

/** The lines of a help text; an unclosed "**" is kept as written. */
export function parseHelp(text: string): HelpLine[] {
  return text.split('\n').map(parseLine);
}

function parseLine(line: string): HelpLine {
  const runs: HelpLine = [];
  let rest = line;
  for (;;) {
    const open = rest.indexOf('**');
    const close = open < 0 ? -1 : rest.indexOf('**', open + 2);
    if (close < 0) break;
    if (open > 0) runs.push({ text: rest.slice(0, open), bold: false });
    if (close > open + 2) runs.push({ text: rest.slice(open + 2, close), bold: true });
    rest = rest.slice(close + 2);
  }
  if (rest !== '') runs.push({ text: rest, bold: false });
  return runs;
}
