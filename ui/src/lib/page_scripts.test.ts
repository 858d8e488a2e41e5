import { describe, expect, it } from 'vitest';
import { externalLinkOf } from './page_scripts';

function inside(target: string, href: string | null) {
  const anchor = { target, getAttribute: (name: string) => (name === 'href' ? href : null) };
  return { closest: (selector: string) => (selector === 'a' ? anchor : null) };
}

describe('externalLinkOf', () => {
  it('takes web, mail and phone links that ask for a new window', () => {
    const cases: [string, string | null, string | null][] = [
      ['_blank', 'https://example.com/', 'https://example.com/'],
      ['_blank', 'HTTP://example.com/', 'HTTP://example.com/'],
      ['_blank', 'mailto:a@b.pt', 'mailto:a@b.pt'],
      ['_blank', 'tel:+351123', 'tel:+351123'],
      ['_blank', 'javascript:alert(1)', null],
      ['_blank', 'file:///etc/passwd', null],
      ['_blank', '/settings', null],
      ['_blank', null, null],
      ['', 'https://example.com/', null],
      ['_self', 'https://example.com/', null],
    ];
    for (const [target, href, expected] of cases) {
      expect(externalLinkOf(inside(target, href) as unknown as EventTarget), `${target} ${href}`).toBe(
        expected,
      );
    }
  });

  it('follows a text node to its link and ignores clicks outside links', () => {
    const text = { parentElement: inside('_blank', 'https://example.com/') };
    expect(externalLinkOf(text as unknown as EventTarget)).toBe('https://example.com/');
    expect(externalLinkOf({ closest: () => null } as unknown as EventTarget)).toBeNull();
    expect(externalLinkOf(null)).toBeNull();
  });
});
