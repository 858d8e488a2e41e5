// The records exchanged with the native side, as their JSON forms look on the wire.
// Member names are the JSON names, so they mix snake_case, camelCase and the Portuguese names
// of the mappings exactly as the native side writes them. Unsigned and signed 64-bit counts
// arrive as plain numbers.

// ---- Attribute kinds, colours and attribute rows ----------------------------------------

export const ATTRIBUTE_KIND_NAMES = [
  'PenTables',
  'Layers',
  'LayerCombinations',
  'LineTypes',
  'Fills',
  'Surfaces',
  'BuildingMaterials',
  'Composites',
  'Profiles',
  'ZoneCategories',
  'MepSystems',
  'OperationProfiles',
] as const;

export type NamedAttributeKind = (typeof ATTRIBUTE_KIND_NAMES)[number];

/** A named family as its variant name, or an unknown element name as {"Other": name}. */
export type AttributeKind = NamedAttributeKind | { Other: string };

export interface Color {
  r: number;
  g: number;
  b: number;
}

/** One row of a side's attribute list. */
export interface Attribute {
  /** Fresh at every rebuild of the list: not stable across rebuilds. */
  id: string;
  /** "Pens" for a pen of the selected pen set, else the kind's label. */
  type: string;
  /** Decimal text; "-1" and "0" for the pseudo rows. */
  index: string;
  description: string;
  color: Color;
  in_use: boolean;
}

export interface AttributeList {
  items: Attribute[];
}

// ---- Attribute-file records -------------------------------------------------------------

export interface XmlPen {
  index: number;
  /** Finite and not negative. */
  width: number;
  color: Color;
  description: string;
}

export interface XmlPenTable {
  index: number;
  name: string;
  guid: string;
  pens: XmlPen[];
}

export interface XmlAttribute {
  kind: AttributeKind;
  index: number;
  name: string;
  guid: string;
  /** The attribute's exact XML text; left out when empty (always in what the front end gets). */
  raw?: string;
}

export interface XmlGroup {
  type_label: string;
  ref_id: string;
  kinds: AttributeKind[];
}

export interface XmlHeader {
  mv: string;
  sv: string;
  platform_sign: string;
}

export interface AttributeFile {
  pen_tables: XmlPenTable[];
  attributes: XmlAttribute[];
  header: XmlHeader;
  groups: XmlGroup[];
}

// ---- Properties ---------------------------------------------------------------------------

/** The bare JSON value; null stands for a float that is not finite. */
export type PropertyValue = string | number | boolean | null;

export interface Property {
  id: string;
  meaning: string;
  type: string;
  value: PropertyValue;
  /** Left out when the property has none. */
  original_value?: PropertyValue;
  modified: boolean;
}

export interface PropertyList {
  items: Property[];
}

// ---- Mappings and replacements ------------------------------------------------------------

export interface TypeMapping {
  id: string;
  tipoPropriedade: string;
  /** A kind label, "Pens", or "" when the type names no attribute. */
  tipoAtributo: string;
}

export interface ValueMapping {
  id: string;
  tipoPropriedade: string;
  valorOriginal: string;
  /** "" means the mapping gives no value. */
  valorNovo: string;
  needsReview: boolean;
}

export interface TypeMappingList {
  items: TypeMapping[];
}

export interface ValueMappingList {
  items: ValueMapping[];
}

export type ReplacementSource = 'favorite' | 'manual';

export interface GranularReplacement {
  meaning: string;
  property_type: string;
  new_value: string;
  source: ReplacementSource;
  needs_review: boolean;
}

// ---- Revisions ----------------------------------------------------------------------------

export interface PenEdit {
  table: number;
  pen: number;
  width: number | null;
  color: Color | null;
  description: string | null;
}

export interface PenRevision {
  /** Empty: the identity; otherwise 255 loaded pen numbers, one per grid position. */
  slots: number[];
  edits: PenEdit[];
}

export interface AttributeEdit {
  kind: AttributeKind;
  original: number;
  index: number;
  name: string;
}

export interface FieldEdit {
  kind: AttributeKind;
  original: number;
  key: string;
  value: string;
}

export interface FieldValue {
  key: string;
  value: string;
}

export interface CreatedAttribute {
  kind: AttributeKind;
  id: string;
  source: number;
  index: number;
  name: string;
  guid: string;
  fields: FieldValue[];
}

export interface AttributeRevision {
  edits: AttributeEdit[];
  fields: FieldEdit[];
  created: CreatedAttribute[];
}

// ---- Project manifest and saved defaults --------------------------------------------------

export interface DelvaManifest {
  format_version: string;
  app_version: string;
  created_at: string;
  modified_at: string;
  properties_file_path: string | null;
  original_attributes_path: string | null;
  new_attributes_path: string | null;
  favorites_folder_path: string | null;
  original_pen_table: number | null;
  new_pen_table: number | null;
  applied_favorites: string[];
  propagate_revision: boolean | null;
}

export interface OriginalDefaults {
  sourceName: string;
  savedAt: string;
  penTable: number | null;
  file: AttributeFile;
}

// ---- Command answers ----------------------------------------------------------------------

export interface HistoryState {
  undo: string | null;
  redo: string | null;
}

export type ResolutionSource = 'original' | 'value_mapping' | 'granular_favorite' | 'granular_manual';

export interface SearchResult {
  index: number;
  meaning: string;
  property_type: string;
  current_value: string;
  /** Byte offsets into the meaning (UTF-8), not UTF-16 string indices. */
  match_start: number;
  match_end: number;
  /** Both left out when there is no resolution. */
  resolved_value?: string;
  resolution_source?: ResolutionSource;
}

export interface ConsistencyReport {
  orphanedGranularCount: number;
  orphanedGranularMeanings: string[];
  orphanedValueMappingTypes: string[];
  isConsistent: boolean;
}

export interface AttributeSummary {
  type: string;
  index: string;
  description: string;
}

export interface AttributeChange {
  type: string;
  index: string;
  oldDescription: string;
  newDescription: string;
  colorChanged: boolean;
}

export interface ImportReport {
  importedCount: number;
  types: string[];
  added: AttributeSummary[];
  removed: AttributeSummary[];
  changed: AttributeChange[];
  orphanedValueMappingTypes: string[];
  orphanedGranularCount: number;
  revisionDropped: number;
  valuesFollowed: number;
  valuesToReview: number;
  granularToReview: number;
}

export interface ProcessingStats {
  total_properties: number;
  properties_changed: number;
  types_count: number;
  processing_time_ms: number;
}

export interface OriginalDefaultsInfo {
  sourceName: string;
  savedAt: string;
  penTableCount: number;
  attributeCount: number;
}

export type ExportAction = 'append' | 'replace';
export type ExportReason = 'edited' | 'pens' | 'references' | 'created' | 'unchanged';
export type ExportScope = 'changes' | 'all';

export interface ExportPlanItem {
  kind: AttributeKind;
  index: number;
  name: string;
  action: ExportAction;
  reason: ExportReason;
}

export interface LeftBehindAttribute {
  kind: AttributeKind;
  index: number;
  name: string;
}

export interface ZoneStampCandidate {
  file: string;
  label: string;
}

export interface ZoneStampPlan {
  index: number;
  name: string;
  file: string;
  stamp: string | null;
  candidates: ZoneStampCandidate[];
  suggested: string | null;
}

export interface AttributeExportPlan {
  items: ExportPlanItem[];
  leftBehind: LeftBehindAttribute[];
  warnings: string[];
  zoneStamps: ZoneStampPlan[];
}

/** A paginated answer: the page, then the number of all matching items. */
export type Paginated<T> = [T[], number];

export interface ImportPaths {
  originalAttributes: string | null;
  newAttributes: string | null;
  properties: string | null;
  favoritesFolder: string | null;
}

export interface PenTableInfo {
  index: number;
  name: string;
  penCount: number;
  selected: boolean;
}

export interface PenRevisionResult {
  movedPens: number;
  valueMappingsUpdated: number;
  granularUpdated: number;
}

export interface AttributeRevisionResult {
  moved: number;
  valueMappingsUpdated: number;
  granularUpdated: number;
}

/** The type of an attribute field: "type" names the variant, the parameters follow. */
export type FieldType =
  | { type: 'text' }
  | { type: 'int' }
  | { type: 'range'; min: number; max: number }
  | { type: 'priority' }
  | { type: 'percent' }
  | { type: 'readOnly' }
  | { type: 'bitmask'; options: [number, string][] }
  | { type: 'float'; unit: string | null }
  | { type: 'bool' }
  | { type: 'pen'; allowNone: boolean }
  | { type: 'ref'; kind: AttributeKind; allowNone: boolean }
  | { type: 'color16' }
  | { type: 'enum'; options: string[] }
  | { type: 'flags'; options: string[]; allowEmpty: boolean };

export interface FieldDescriptor {
  /** The field path; also the key of the field's edits. */
  key: string;
  /** Text keys ("review.fields.…"); the params replace "{n}" in their texts. */
  label: string;
  labelParam: string | null;
  hint: string | null;
  group: string | null;
  groupParam: string | null;
  fieldType: FieldType;
  /** The current value in display form. */
  value: string;
}

/** The preview of a regeneration of type or value mappings. */
export interface MappingDiff<T> {
  added: T[];
  kept: T[];
  orphaned: T[];
}

export interface ResolvedPropertyRow {
  meaning: string;
  type: string;
  value: string;
  resolved_value: string;
  is_changed: boolean;
}

export interface TypeChangeStats {
  property_type: string;
  total: number;
  changed: number;
}

export interface ComparisonStats {
  total: number;
  changed: number;
  unchanged: number;
  by_type: TypeChangeStats[];
}

export interface GranularLayer {
  value: string;
  source: ReplacementSource;
  winning: boolean;
}

export interface GranularGroup {
  meaning: string;
  propertyType: string;
  winningValue: string;
  winningSource: ReplacementSource;
  /** The winner first. */
  layers: GranularLayer[];
  needsReview: boolean;
}

export interface GranularSummary {
  favoritesCount: number;
  manualCount: number;
  totalEntries: number;
  groups: GranularGroup[];
}

// ---- Favourites ---------------------------------------------------------------------------

/** A favourite parameter's value: null, a boolean, a number or a text. */
export type FavoriteValue = string | number | boolean | null;

export interface FavoriteFile {
  name: string;
  file_name: string;
  object_name: string;
  param_count: number;
  path: string;
}

export interface FavoriteParameter {
  name: string;
  param_type: string;
  value: FavoriteValue;
}

export type MatchStatus = 'matched' | 'type_mismatch' | 'not_found' | 'no_change';

export interface FavoriteMatch {
  parameter_name: string;
  parameter_type: string;
  current_value: FavoriteValue;
  new_value: FavoriteValue;
  json_meaning: string;
  status: MatchStatus;
}

export interface FavoritePreview {
  favorite_name: string;
  object_name: string;
  matches: FavoriteMatch[];
  unmatched: FavoriteParameter[];
}

export interface FavoriteApplyResult {
  favorite_name: string;
  changes_count: number;
}
