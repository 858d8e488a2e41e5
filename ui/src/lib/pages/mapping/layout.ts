// The columns of the mapping list, shared by its heading and its rows so that they line up.
export const ROW_COLUMNS =
  'grid grid-cols-[minmax(8.5rem,1fr)_minmax(0,2fr)_minmax(0,2fr)] items-center gap-3';
