import { describe, expect, it } from 'vitest';
import { errorEventMessage, rejectionMessage } from './error_hooks';
import { siteLinks } from './links';
import { contrastColor, platformOf } from './platform';

describe('the messages of the error log', () => {
  it('gives a script error its place and stack', () => {
    const error = new Error('boom');
    error.stack = 'Error: boom\n  at f (app.js:3:4)';
    expect(
      errorEventMessage({ message: 'Uncaught Error: boom', filename: 'http://x/app.js', lineno: 3, error }),
    ).toBe('Uncaught Error: boom @ http://x/app.js:3 Error: boom\n  at f (app.js:3:4)');
    expect(errorEventMessage({ message: 'Script error.', filename: '', lineno: 0, error: null })).toBe(
      'Script error. @ :0 ',
    );
  });

  const rejections: [string, unknown, string][] = [
    ['a text', 'nope', 'Promessa rejeitada: nope'],
    ['no reason', undefined, 'Promessa rejeitada:  '],
    ['an object without stack', { message: 'm' }, 'Promessa rejeitada: m '],
    ['an error', Object.assign(new Error('e'), { stack: 'S' }), 'Promessa rejeitada: e S'],
  ];
  it.each(rejections)('reports a rejection with %s', (_, reason, expected) => {
    expect(rejectionMessage(reason)).toBe(expected);
  });
});

describe('the links to the maker’s site', () => {
  it('follow the language', () => {
    const pt = siteLinks('pt');
    const en = siteLinks('EN-gb');
    expect([pt.website, pt.manual, pt.support, pt.privacy]).toEqual([
      'https://tarlo.pt/delva/',
      'https://tarlo.pt/delva/manual/',
      'https://tarlo.pt/suporte/',
      'https://tarlo.pt/privacidade/',
    ]);
    expect([en.website, en.releaseNotes('v4.2.0'), pt.releaseNotes()]).toEqual([
      'https://tarlo.pt/en/delva/',
      'https://tarlo.pt/en/delva/whats-new/#v4.2.0',
      'https://tarlo.pt/delva/novidades/',
    ]);
    expect(pt.manualSection('/load/')).toBe('https://tarlo.pt/delva/manual/load/');
  });
});

describe('the platform', () => {
  it.each([
    ['MacIntel', 'mac'],
    ['Win32', 'windows'],
    ['Linux x86_64', 'other'],
  ])('%s is %s', (text, expected) => {
    expect(platformOf(text)).toBe(expected);
  });
});

describe('the text colour on an accent', () => {
  it.each([
    ['#ffffff', '#1d1d1f'],
    ['#000000', '#ffffff'],
    ['#2d50a5', '#ffffff'],
    ['#ffd60a', '#1d1d1f'],
  ])('%s takes %s', (accent, expected) => {
    expect(contrastColor(accent)).toBe(expected);
  });
});
