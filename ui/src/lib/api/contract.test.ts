// The front end's copies of the native side's tables, checked against schema.json: the
// document the native side writes from its member tables and its command table (a ctest keeps
// the committed file equal to what the native side writes; regenerate it with
// `build/tests/delva_api_schema --write ui/src/lib/api/schema.json`).

import { readFileSync } from 'node:fs';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { ATTRIBUTE_KIND_NAMES } from './records';
import schema from './schema.json';
import { UNBUILT_COMMANDS } from './unbuilt_commands';

type SchemaType =
  | string
  | { optional: SchemaType }
  | { array: SchemaType }
  | { map: SchemaType }
  | { record: string }
  | { enum: string }
  | { value: string }
  | { param: string };

interface SchemaMember {
  name: string;
  type: SchemaType;
  presence: string;
}

interface SchemaValue {
  name: string;
  json?: string;
  texts?: string[];
}

// Records the native side keeps to itself: they are written to its own files, never sent to
// the page, so records.ts has no copy of them.
const NATIVE_ONLY_RECORDS = ['ParsedFavorite'];

// Types of records.ts with no native table behind them: a narrower name for a member the
// native side leaves as any JSON value, and the named half of AttributeKind.
const FRONT_END_ONLY_TYPES = ['FavoriteValue', 'NamedAttributeKind'];

function parse(file: string): ts.SourceFile {
  const path = new URL(file, import.meta.url);
  return ts.createSourceFile(file, readFileSync(path, 'utf8'), ts.ScriptTarget.Latest, true);
}

const records = parse('./records.ts');
const interfaces = new Map<string, ts.InterfaceDeclaration>();
const aliases = new Map<string, ts.TypeAliasDeclaration>();
for (const statement of records.statements) {
  if (ts.isInterfaceDeclaration(statement)) interfaces.set(statement.name.text, statement);
  if (ts.isTypeAliasDeclaration(statement)) aliases.set(statement.name.text, statement);
}

const values = new Map<string, SchemaValue>(schema.values.map((v: SchemaValue) => [v.name, v]));

const INTEGERS = ['u8', 'u16', 'u32', 'u64', 'i8', 'i16', 'i32', 'i64'];

// The TypeScript type of a member type as records.ts writes it (prettier's spacing).
function tsType(type: SchemaType): string {
  if (typeof type === 'string') {
    if (type === 'string') return 'string';
    if (type === 'bool') return 'boolean';
    if (type === 'f64' || INTEGERS.includes(type)) return 'number';
    if (type === 'any') return 'unknown';
    throw new Error(`no TypeScript type for ${type}`);
  }
  if ('optional' in type) return `${tsType(type.optional)} | null`;
  if ('array' in type) {
    const element = tsType(type.array);
    return element.includes(' ') ? `(${element})[]` : `${element}[]`;
  }
  if ('map' in type) return `Record<string, ${tsType(type.map)}>`;
  if ('record' in type) return type.record;
  if ('enum' in type) return type.enum;
  if ('value' in type) return values.get(type.value)?.json ?? type.value;
  return type.param;
}

// The member as records.ts should declare it: its name, whether it may be left out, its type.
function expectedMember(member: SchemaMember): string {
  const { name, type, presence } = member;
  if (presence === 'optional_omitted' && typeof type === 'object' && 'optional' in type) {
    return `${name}?: ${tsType(type.optional)}`;
  }
  if (presence === 'omit_empty') return `${name}?: ${tsType(type)}`;
  return `${name}: ${tsType(type)}`;
}

const compact = (text: string) => text.replace(/\s+/g, '');

// A member that the native side leaves as any JSON value may be narrowed on this side by an
// alias of records.ts.
function actualMember(member: ts.TypeElement, expected: string): string {
  if (!ts.isPropertySignature(member) || !member.type) return member.getText(records);
  const name = member.name.getText(records);
  const type = member.type.getText(records);
  const text = `${name}${member.questionToken ? '?' : ''}: ${type}`;
  if (compact(expected).endsWith(':unknown') && aliases.has(type)) return expected;
  return text;
}

function literalTexts(node: ts.TypeNode): string[] {
  const parts = ts.isUnionTypeNode(node) ? node.types : [node];
  return parts.map((part) =>
    ts.isLiteralTypeNode(part) && ts.isStringLiteral(part.literal)
      ? part.literal.text
      : part.getText(records),
  );
}

describe('records.ts against the member tables', () => {
  it.each(schema.records.map((r) => [r.name, r] as const))(
    '%s has the members of its table, in order',
    (name, record) => {
      if (NATIVE_ONLY_RECORDS.includes(name)) {
        expect(interfaces.has(name), `${name} is listed as native only`).toBe(false);
        return;
      }
      const declaration = interfaces.get(name);
      expect(declaration, `records.ts declares no interface ${name}`).toBeDefined();
      const params = (declaration!.typeParameters ?? []).map((p) => p.name.text);
      expect(params).toEqual(record.params);
      const expected = record.members.map((m) => expectedMember(m as SchemaMember));
      const actual = declaration!.members.map((m, i) => actualMember(m, expected[i] ?? ''));
      expect(actual.map(compact)).toEqual(expected.map(compact));
    },
  );

  it.each(schema.enums.map((e) => [e.name, e.texts] as const))(
    '%s has the texts of its enumeration',
    (name, texts) => {
      const alias = aliases.get(name);
      expect(alias, `records.ts declares no type ${name}`).toBeDefined();
      expect(literalTexts(alias!.type)).toEqual(texts);
    },
  );

  it('the value types with codecs of their own have their aliases', () => {
    for (const value of schema.values as SchemaValue[]) {
      if (value.json) continue;
      expect(aliases.has(value.name), `records.ts declares no type ${value.name}`).toBe(true);
    }
  });

  it('the attribute kinds and field types have the names the native side writes', () => {
    expect([...ATTRIBUTE_KIND_NAMES]).toEqual(values.get('AttributeKind')?.texts);
    const fieldType = aliases.get('FieldType')!.type as ts.UnionTypeNode;
    const variants = fieldType.types.map((variant) => {
      const tag = (variant as ts.TypeLiteralNode).members.find((m) => m.name?.getText(records) === 'type');
      return literalTexts((tag as ts.PropertySignature).type!)[0];
    });
    expect(variants).toEqual(values.get('FieldType')?.texts);
  });

  it('records.ts declares nothing that the native side does not have', () => {
    const known = new Set([
      ...schema.records.map((r) => r.name),
      ...schema.enums.map((e) => e.name),
      ...schema.values.map((v) => v.name),
      ...FRONT_END_ONLY_TYPES,
    ]);
    const extra = [...interfaces.keys(), ...aliases.keys()].filter((name) => !known.has(name));
    expect(extra).toEqual([]);
  });
});

describe('command wrappers against the registered commands', () => {
  const commandsFile = parse('./commands.ts');
  const wrapped: string[] = [];
  const visit = (node: ts.Node) => {
    if (
      ts.isCallExpression(node) &&
      ts.isIdentifier(node.expression) &&
      node.expression.text === 'invoke' &&
      node.arguments[0] &&
      ts.isStringLiteral(node.arguments[0])
    ) {
      wrapped.push(node.arguments[0].text);
    }
    ts.forEachChild(node, visit);
  };
  visit(commandsFile);
  const registered = new Set(schema.commands);

  it('every wrapper names a registered command or one on the list of commands not built yet', () => {
    expect(wrapped.filter((name) => !registered.has(name) && !UNBUILT_COMMANDS.includes(name))).toEqual([]);
  });

  it('the list of commands not built yet holds only commands that a wrapper names and that are not registered', () => {
    expect(UNBUILT_COMMANDS.filter((name) => registered.has(name))).toEqual([]);
    expect(UNBUILT_COMMANDS.filter((name) => !wrapped.includes(name))).toEqual([]);
  });

  it('every registered command has a wrapper', () => {
    expect(schema.commands.filter((name) => !wrapped.includes(name))).toEqual([]);
  });
});
