// The colour tones of counts and figures, one meaning each across the pages.

export type Tone = 'neutral' | 'accent' | 'warning' | 'danger' | 'success';

/** Text on a pale fill, for badges. */
export const PILL_TONES: Record<Tone, string> = {
  neutral: 'bg-stone-200 text-stone-700 dark:bg-stone-700 dark:text-stone-200',
  accent: 'bg-sky-100 text-sky-800 dark:bg-sky-900 dark:text-sky-100',
  warning: 'bg-amber-100 text-amber-800 dark:bg-amber-900 dark:text-amber-100',
  danger: 'bg-red-100 text-red-800 dark:bg-red-900 dark:text-red-100',
  success: 'bg-emerald-100 text-emerald-800 dark:bg-emerald-900 dark:text-emerald-100',
};

/** Coloured text, for figures. */
export const TEXT_TONES: Record<Tone, string> = {
  neutral: 'text-stone-900 dark:text-stone-100',
  accent: 'text-sky-700 dark:text-sky-300',
  warning: 'text-amber-700 dark:text-amber-300',
  danger: 'text-red-700 dark:text-red-300',
  success: 'text-emerald-700 dark:text-emerald-300',
};
