// An in-memory native side for the front end's tests: the data that the getters answer, a
// change history of whole-state snapshots, and switches that refuse, fail or hold a command.

import { setTransport, type InvokeArgs, type Transport } from '../api/host';
import type {
  Attribute,
  HistoryState,
  OriginalDefaultsInfo,
  Property,
  TypeMapping,
  ValueMapping,
} from '../api/records';

export interface NativeData {
  originalAttributes: Attribute[];
  newAttributes: Attribute[];
  properties: Property[];
  propertiesFilePath: string | null;
  typeMappings: TypeMapping[];
  valueMappings: ValueMapping[];
  propertyTypes: string[];
}

export function emptyData(): NativeData {
  return {
    originalAttributes: [],
    newAttributes: [],
    properties: [],
    propertiesFilePath: null,
    typeMappings: [],
    valueMappings: [],
    propertyTypes: [],
  };
}

export function attributeRow(type: string, index: string, description: string): Attribute {
  return { id: `${type}-${index}`, type, index, description, color: { r: 0, g: 0, b: 0 }, in_use: false };
}

export function propertyRow(meaning: string, type: string, value: Property['value']): Property {
  return { id: meaning, meaning, type, value, modified: false };
}

interface Entry {
  label: string;
  data: NativeData;
}

export interface FakeNative {
  data: NativeData;
  dirty: boolean;
  defaults: OriginalDefaultsInfo | null;
  /** Every command called, in order. */
  calls: string[];
  /** Commands the host does not know: refused with its not-found text. */
  unknown: Set<string>;
  /** Commands that fail with the given text. */
  failing: Map<string, string>;
  /** Holds the answers of a command until the returned function is called. */
  hold(command: string): () => void;
  /** An edit: a new state, marked unsaved. */
  edit(change: (data: NativeData) => void): void;
}

const clone = (data: NativeData): NativeData => structuredClone(data);

export function installFakeNative(start: NativeData = emptyData()): FakeNative {
  const undoStack: Entry[] = [];
  const redoStack: Entry[] = [];
  const held = new Map<string, Promise<void>>();

  const native: FakeNative = {
    data: clone(start),
    dirty: false,
    defaults: null,
    calls: [],
    unknown: new Set(),
    failing: new Map(),
    hold(command) {
      let release!: () => void;
      held.set(command, new Promise<void>((done) => (release = done)));
      return () => {
        held.delete(command);
        release();
      };
    },
    edit(change) {
      change(native.data);
      native.dirty = true;
    },
  };

  const historyState = (): HistoryState => ({
    undo: undoStack.at(-1)?.label ?? null,
    redo: redoStack.at(-1)?.label ?? null,
  });

  const move = (from: Entry[], to: Entry[], empty: string) => {
    const entry = from.pop();
    if (!entry) throw empty;
    to.push({ label: entry.label, data: clone(native.data) });
    native.data = entry.data;
    native.dirty = true;
    return historyState();
  };

  const handlers: Record<string, (args: Record<string, unknown>) => unknown> = {
    checkpoint: ({ label }) => {
      undoStack.push({ label: String(label), data: clone(native.data) });
      redoStack.length = 0;
      return historyState();
    },
    undo_edit: () => move(undoStack, redoStack, 'Nada para desfazer'),
    redo_edit: () => move(redoStack, undoStack, 'Nada para refazer'),
    get_history_state: historyState,
    has_unsaved_changes: () => native.dirty,
    get_original_attributes: () => native.data.originalAttributes,
    get_new_attributes: () => native.data.newAttributes,
    get_properties: () => native.data.properties,
    get_properties_count: () => [native.data.properties.length, native.data.properties.length],
    get_properties_file_path: () => native.data.propertiesFilePath,
    get_type_mappings: () => native.data.typeMappings,
    get_value_mappings: () => native.data.valueMappings,
    get_property_types: () => native.data.propertyTypes,
    get_original_defaults: () => native.defaults,
    load_original_defaults: () => {
      if (!native.defaults) return null;
      native.data.originalAttributes = [attributeRow('Layers', '1', native.defaults.sourceName)];
      return { importedCount: 1 };
    },
  };

  const transport: Transport = {
    kind: 'web',
    inHost: true,
    async invoke(name: string, args?: InvokeArgs) {
      native.calls.push(name);
      // The answer is made when the call arrives, as the native side would; only its delivery waits.
      const handler = handlers[name];
      let answer: unknown;
      let failure: string | null = null;
      if (native.unknown.has(name) || !handler) failure = `Command ${name} not found`;
      else if (native.failing.has(name)) failure = native.failing.get(name) ?? '';
      else {
        try {
          answer = structuredClone(handler((args ?? {}) as Record<string, unknown>));
        } catch (error) {
          failure = String(error);
        }
      }
      await held.get(name);
      if (failure !== null) throw failure;
      return answer;
    },
    listen: () => () => {},
  };
  setTransport(transport);
  return native;
}
