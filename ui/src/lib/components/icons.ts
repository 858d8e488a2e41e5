// The outline icons of the front end, drawn on a 24-unit grid with round strokes. A circle is
// written as two arcs so that every icon is a list of plain paths.

const CIRCLE = 'M21 12a9 9 0 1 1-18 0a9 9 0 1 1 18 0';

export const ICONS = {
  close: ['M6.5 6.5l11 11', 'M17.5 6.5l-11 11'],
  check: ['M5 12.5l4.5 4.5L19 7.5'],
  chevron: ['M9 5.5l6.5 6.5L9 18.5'],
  info: [CIRCLE, 'M12 11v5.5', 'M12 7.75v.01'],
  warning: ['M12 3.5l9.5 16.5h-19z', 'M12 10v4.5', 'M12 17.25v.01'],
  error: [CIRCLE, 'M12 7.5v5.5', 'M12 16.25v.01'],
  undo: ['M9 14.5l-5-5 5-5', 'M4 9.5h10.5a5.25 5.25 0 0 1 0 10.5H11'],
  redo: ['M15 14.5l5-5-5-5', 'M20 9.5H9.5a5.25 5.25 0 0 0 0 10.5H13'],
  house: ['M4 10.5L12 4l8 6.5', 'M6 9v10.5h12V9', 'M10 19.5v-5h4v5'],
  folder: ['M3.5 7V18.5h17V8.5H11.5L9.5 6h-6z'],
  plus: ['M12 5v14', 'M5 12h14'],
  sidebar: ['M4 5h16v14H4z', 'M9.5 5v14'],
  settings: [CIRCLE, 'M12 9a3 3 0 1 1 0 6a3 3 0 1 1 0-6'],
  file: ['M6 3.5h8l4 4v13H6z', 'M14 3.5v4h4'],
  load: ['M12 4v11', 'M7.5 10.5L12 15l4.5-4.5', 'M5 19.5h14'],
  review: ['M4 6h16', 'M4 12h10', 'M4 18h7', 'M16 16l2 2 3.5-4'],
  mapping: ['M4 7h7', 'M4 17h7', 'M13 7l7 10', 'M13 17l7-10'],
  star: ['M12 4l2.4 5 5.4.7-4 3.8 1 5.4L12 16.3 7.2 18.9l1-5.4-4-3.8 5.4-.7z'],
  search: ['M16.5 10.5a6 6 0 1 1-12 0a6 6 0 1 1 12 0', 'M15 15l5 5'],
  export: ['M12 15V4', 'M7.5 8.5L12 4l4.5 4.5', 'M5 19.5h14'],
  sliders: [
    'M4 6h10',
    'M18 6h2',
    'M16 4v4',
    'M4 12h4',
    'M12 12h8',
    'M10 10v4',
    'M4 18h10',
    'M18 18h2',
    'M16 16v4',
  ],
  refresh: [
    'M20 12a8 8 0 0 1-14.5 4.7',
    'M4 12a8 8 0 0 1 14.5-4.7',
    'M18.5 3.5v3.8h-3.8',
    'M5.5 20.5v-3.8h3.8',
  ],
} as const satisfies Record<string, readonly string[]>;

export type IconName = keyof typeof ICONS;
