// The shape of a text table, and the key types the compiler derives from the Portuguese table:
// a literal key that the table does not have is a type error, and so is an English table that
// misses or adds a member.

export type Locale = 'pt' | 'en';

/** Values that fill the {name} placeholders of a text. */
export type TextParams = Readonly<Record<string, string | number>>;

export interface TextTree {
  readonly [name: string]: string | TextTree;
}

/** Every dotted path to a text. */
export type Leaves<T> = {
  [K in keyof T & string]: T[K] extends string ? K : `${K}.${Leaves<T[K]>}`;
}[keyof T & string];

/** Every dotted path to a group of texts. */
export type Branches<T> = {
  [K in keyof T & string]: T[K] extends string ? never : K | `${K}.${Branches<T[K]>}`;
}[keyof T & string];

/** The same members as T, with any text at the leaves. */
export type SameShape<T> = {
  readonly [K in keyof T]: T[K] extends string ? string : SameShape<T[K]>;
};
