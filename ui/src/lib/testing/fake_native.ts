// An in-memory native side for the front end's tests: the data that the getters answer, a
// change history of whole-state snapshots, switches that refuse, fail or hold a command,
// answers of a test's own, a log of every call with its arguments, and events sent to the page.

import { setTransport, type EventHandler, type InvokeArgs, type Transport } from '../api/host';
import type {
  Attribute,
  ConsistencyReport,
  HistoryState,
  ImportReport,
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

/** A load's report: nothing changed unless the test says so. */
export function importReport(changes: Partial<ImportReport> = {}): ImportReport {
  return {
    importedCount: 0,
    types: [],
    added: [],
    removed: [],
    changed: [],
    orphanedValueMappingTypes: [],
    orphanedGranularCount: 0,
    revisionDropped: 0,
    valuesFollowed: 0,
    valuesToReview: 0,
    granularToReview: 0,
    ...changes,
  };
}

export function consistentReport(): ConsistencyReport {
  return {
    orphanedGranularCount: 0,
    orphanedGranularMeanings: [],
    orphanedValueMappingTypes: [],
    isConsistent: true,
  };
}

interface Entry {
  label: string;
  data: NativeData;
}

/** One command call as the page made it. */
export interface CallRecord {
  name: string;
  args: Record<string, unknown>;
}

/** A test's own answer to a command: its return value is the answer, a throw its failure text. */
export type CommandHandler = (args: Record<string, unknown>, native: FakeNative) => unknown;

export interface FakeNative {
  data: NativeData;
  dirty: boolean;
  defaults: OriginalDefaultsInfo | null;
  /** Every command called, in order. */
  calls: string[];
  /** Every command called with its arguments, in order. */
  log: CallRecord[];
  /** The arguments of every call of one command, in order. */
  argsOf(command: string): Record<string, unknown>[];
  /** Answers a command with the test's own handler from now on (also a command the fake has no answer for). */
  handle(command: string, handler: CommandHandler): void;
  /** Commands the host does not know: refused with its not-found text. */
  unknown: Set<string>;
  /** Commands that fail with the given text. */
  failing: Map<string, string>;
  /** Holds the answers of a command until the returned function is called. */
  hold(command: string): () => void;
  /** Sends an event to the page's subscribers, as the host would. */
  emit(event: string, payload?: unknown): void;
  /** The number of subscribers the page keeps for an event. */
  listeners(event: string): number;
  /** An edit: a new state, marked unsaved. */
  edit(change: (data: NativeData) => void): void;
}

const clone = (data: NativeData): NativeData => structuredClone(data);

export function installFakeNative(start: NativeData = emptyData()): FakeNative {
  const undoStack: Entry[] = [];
  const redoStack: Entry[] = [];
  const held = new Map<string, Promise<void>>();
  const ownHandlers = new Map<string, CommandHandler>();
  const subscribers = new Map<string, Set<EventHandler>>();

  const native: FakeNative = {
    data: clone(start),
    dirty: false,
    defaults: null,
    calls: [],
    log: [],
    argsOf: (command) => native.log.filter((call) => call.name === command).map((call) => call.args),
    handle(command, handler) {
      ownHandlers.set(command, handler);
    },
    emit(event, payload = null) {
      for (const handler of [...(subscribers.get(event) ?? [])]) handler(structuredClone(payload), event);
    },
    listeners: (event) => subscribers.get(event)?.size ?? 0,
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
      const given = structuredClone((args ?? {}) as Record<string, unknown>);
      native.calls.push(name);
      native.log.push({ name, args: given });
      // The answer is made when the call arrives, as the native side would; only its delivery waits.
      const own = ownHandlers.get(name);
      const handler = own ? (callArgs: Record<string, unknown>) => own(callArgs, native) : handlers[name];
      let answer: unknown;
      let failure: string | null = null;
      if (native.unknown.has(name) || !handler) failure = `Command ${name} not found`;
      else if (native.failing.has(name)) failure = native.failing.get(name) ?? '';
      else {
        try {
          answer = handler(structuredClone(given));
        } catch (error) {
          failure = String(error);
        }
      }
      const holding = held.get(name);
      // A test's handler may answer later; its failure is a rejected promise then.
      if (answer instanceof Promise)
        answer = await answer.catch((error: unknown) => {
          failure = String(error);
        });
      if (answer !== undefined) answer = structuredClone(answer);
      await holding;
      if (failure !== null) throw failure;
      return answer;
    },
    listen(event, handler) {
      const set = subscribers.get(event) ?? new Set<EventHandler>();
      subscribers.set(event, set);
      // A handler subscribed twice is two subscriptions, as with the host.
      const subscription: EventHandler = (payload, name) => handler(payload, name);
      set.add(subscription);
      return () => set.delete(subscription);
    },
  };
  setTransport(transport);
  return native;
}
