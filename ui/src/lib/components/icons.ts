// The outline icons of the front end, drawn on a 24-unit grid with round strokes. A circle is
// written as two arcs so that every icon is a list of plain paths.

const CIRCLE = 'M21 12a9 9 0 1 1-18 0a9 9 0 1 1 18 0';

export const ICONS = {
  close: ['M6.5 6.5l11 11', 'M17.5 6.5l-11 11'],
  check: ['M5 12.5l4.5 4.5L19 7.5'],
  info: [CIRCLE, 'M12 11v5.5', 'M12 7.75v.01'],
  warning: ['M12 3.5l9.5 16.5h-19z', 'M12 10v4.5', 'M12 17.25v.01'],
  error: [CIRCLE, 'M12 7.5v5.5', 'M12 16.25v.01'],
  undo: ['M9 14.5l-5-5 5-5', 'M4 9.5h10.5a5.25 5.25 0 0 1 0 10.5H11'],
  redo: ['M15 14.5l5-5-5-5', 'M20 9.5H9.5a5.25 5.25 0 0 0 0 10.5H13'],
} as const satisfies Record<string, readonly string[]>;

export type IconName = keyof typeof ICONS;
