/*
 * Turns a loaded attribute file plus an attribute revision (renumberings with names, field edits,
 * created attributes) into a revised copy, and checks whether a revision can be accepted.
 * apply_field_edits does the work; the validation, the rebuilt new-side file and the field listing
 * of one attribute build on its result, whose origins, revised paths and added layer blocks run
 * parallel to its attributes. The raw texts it leaves mix two numberings: paths the revision wrote
 * hold revised numbers, and other references still hold the numbers of the file as loaded.
 * in_revised_numbering brings a text into one numbering, so it must run before references are
 * shown or compared. A refusal carries the positions of the revision items to blame, and the
 * loaded file itself is not modified.
 */
#include "engine/attribute_revision.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "engine/attribute_fields.hpp"
#include "engine/attribute_key.hpp"
#include "engine/revision.hpp"
#include "engine/xml_rewrite.hpp"
#include "host/core/log.hpp"
#include "parsers/xml_reader.hpp"
#include "state/app_state.hpp"
#include "util/lower_case.hpp"
#include "util/numbers.hpp"
#include "util/xml_text.hpp"

namespace delva {

namespace {

constexpr std::string_view kLogTarget = "delva_lib::engine::attribute_revision";
constexpr std::string_view kGuidPath = "OdbObj#0/OdbRef#0/guid#0";
// The leading slash means a matching key has something in front of it; that part is the hatch's
// prefix, to which the fill and pen paths are appended.
constexpr std::string_view kBuildingMaterialKey = "/BuildMatIdx#0";

// A field edit as applied, with its place in the revision.
struct IndexedFieldEdit {
    // Index into AttributeRevision::fields, kept so that a refusal can point at the exact edit.
    std::size_t position = 0;
    // Borrowed from the revision that was indexed, so the revision must outlive the index and its
    // vectors must not change meanwhile.
    const FieldEdit* edit = nullptr;
};

// Lookups by kind and original index, that is the number in the file as loaded, never the number
// an edit gives.
struct RevisionIndex {
    ByAttribute<std::size_t> edits;  // the last renumbering edit of each attribute
    ByAttribute<std::vector<IndexedFieldEdit>> fields;
};

// Assignment lets a later renumbering replace an earlier one: with edits of one attribute at
// positions 2 and 5 the map ends at 5. Field edits are appended instead, so they keep the
// revision's order, in which they are written later.
RevisionIndex index_revision(const AttributeRevision& r) {
    RevisionIndex index;
    for (std::size_t i = 0; i < r.edits.size(); ++i) index.edits[{r.edits[i].kind, r.edits[i].original}] = i;
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
        index.fields[{r.fields[i].kind, r.fields[i].original}].push_back({i, &r.fields[i]});
    }
    return index;
}

RevisionRefusal refusal(std::string message, std::vector<RevisionItem> items) {
    return RevisionRefusal{std::move(message), std::move(items)};
}

RevisionItem created_item(std::size_t position) { return {RevisionItem::List::Created, position}; }

// The paths a list of field writes reaches: the keys and, in a profile, the other entries of
// each key's zone.
void add_written_paths(const AttributeKind& kind, const FieldMap& fields, const std::vector<FieldEditText>& edits,
                       RevisedPaths& paths) {
    FieldWrites writes;
    for (const auto& [key, value] : edits) writes[key] = value;
    // Writing one entry of a hatch zone also writes the zone's other entries, so these paths must
    // count as revised too; otherwise in_revised_numbering would move numbers that are already in
    // the revised numbering.
    if (kind == AttributeKind::Profiles) hatch_entry_fields(fields, writes);
    for (auto& [path, value] : writes) paths.insert(path);
}

// Gives a copied text the created attribute's own guid, since the text it starts from still
// carries the source's.
std::string with_guid(std::string_view raw, const std::string& guid) {
    return rewrite_xml(raw, [&guid](const XmlFieldSite& site) -> std::optional<std::string> {
        if (site.path != kGuidPath) return std::nullopt;
        // An empty-element tag has no text to empty.
        if (site.empty_element && guid.empty()) return std::nullopt;
        return guid;  // the walk escapes what it writes
    });
}

// The profile's hatches whose building material the revision chose take the material's cut
// fill and pens, in the material's own numbering: revised when the material's field was
// written by the revision, else as the file has it.
void follow_hatch_materials(RevisedAttributeFile& out, std::size_t profile,
                            const std::vector<FieldEditText>& entries) {
    // Material field on the left, hatch field on the right; the right-hand path is relative to the
    // hatch's prefix.
    static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
        {"CutFill#0", "FillIdx#0"},
        {"CutFillPen#0", "ExtendedPen#0/PenAtttributeIndex#0"},
        {"CutFillBackgroundPen#0", "FillBkgPen#0"},
    };
    for (const auto& [key, value] : entries) {
        if (!key.ends_with(kBuildingMaterialKey)) continue;
        // A value that is no number names no material, so the hatch keeps its fill and pens.
        const auto number = parse_u32(xml::trim(value));
        if (!number) continue;
        // The size serves as "not found" until a match replaces it.
        std::size_t material = out.file.attributes.size();
        for (std::size_t i = 0; i < out.file.attributes.size(); ++i) {
            const XmlAttribute& a = out.file.attributes[i];
            // The indices compared here are the revised ones, and created materials are in the
            // list as well. That is why this function may run only after every renumbering and
            // creation is done: the number the revision chose is read in the revised numbering.
            if (a.kind == AttributeKind::BuildingMaterials && a.index == *number) {
                material = i;
                break;
            }
        }
        if (material == out.file.attributes.size()) continue;
        const FieldMap material_fields = flatten_xml_fields(out.file.attributes[material].raw);
        // The key without its suffix: "Zone#2/BuildMatIdx#0" gives "Zone#2", and the fill then
        // goes to "Zone#2/FillIdx#0".
        const std::string prefix = key.substr(0, key.size() - kBuildingMaterialKey.size());
        XmlAttribute& a = out.file.attributes[profile];
        // Flattened again for every entry, because the text was rewritten for the entry before it.
        const FieldMap profile_fields = flatten_xml_fields(a.raw);
        FieldWrites writes;
        for (const auto& [material_field, hatch_field] : kPairs) {
            auto it = material_fields.find(std::string(material_field));
            if (it == material_fields.end()) continue;
            // One write is widened to the zone's other entries before it is recorded, so the text
            // and the revised paths stay in agreement.
            FieldWrites one{{fmt::format("{}/{}", prefix, hatch_field), it->second}};
            hatch_entry_fields(profile_fields, one);
            // Tells which numbering the copied value is in: revised when the revision wrote the
            // material's field, otherwise the file's.
            const bool revised = out.revised_paths[material].count(std::string(material_field)) > 0;
            for (auto& [path, text] : one) {
                // The profile's mark follows the material's. Say the material has fill 12 from the
                // file and fill 12 is renumbered to 40: the copied 12 must stay unmarked to be
                // translated to 40. The erase is needed because an earlier edit of the same path
                // may have marked it, and that mark would freeze the 12.
                if (revised) out.revised_paths[profile].insert(path);
                else out.revised_paths[profile].erase(path);
                writes[path] = std::move(text);
            }
        }
        a.raw = SharedText(write_xml_fields(a.raw, writes));
    }
}

std::string layer_index_tag(std::uint32_t index) { return fmt::format("<LayerIndex>{}</LayerIndex>", index); }

constexpr std::string_view kLayerIndexOpen = "<LayerIndex>";

// The layer a `<LayerIndex>` element at `at` lists, as written.
std::optional<std::uint32_t> layer_at(std::string_view text, std::size_t at) {
    // Gives nothing when no tag follows or the text between is not a number; the scan then passes
    // over that entry.
    const std::size_t begin = at + kLayerIndexOpen.size();
    const std::size_t end = text.find('<', begin);
    if (end == std::string_view::npos) return std::nullopt;
    return parse_u32(xml::trim(text.substr(begin, end - begin)));
}

// Adds each created layer to a layer combination that lists its source and not the layer
// itself, right after the source's status, with the same status. `inserted` holds the byte
// offsets of the entries added so far (in the revised numbering); every other entry is in the
// file's numbering and is compared through the moves.
std::string list_created_layers(std::string text, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& layers,
                                const IndexMoves& moves, std::vector<std::size_t>& inserted) {
    // Layers are handled one after another on the growing text, so a later one sees the entries
    // added for those before it.
    for (const auto& [source, created] : layers) {
        bool listed = false;
        for (std::size_t at = text.find(kLayerIndexOpen); at != std::string::npos && !listed;
             at = text.find(kLayerIndexOpen, at + 1)) {
            auto layer = layer_at(text, at);
            if (!layer) continue;
            const bool is_inserted = std::find(inserted.begin(), inserted.end(), at) != inserted.end();
            auto moved = moves.find(*layer);
            // Both sides are compared in the revised numbering. If the file lists layer 5 and 5
            // moves to 8, a created layer 8 already counts as listed; an added entry is taken as
            // written, since moving it again would give a wrong number.
            listed = (is_inserted || moved == moves.end() ? *layer : moved->second) == created;
        }
        if (listed) continue;
        const std::string from = layer_index_tag(source);
        std::size_t begin = text.find(from);
        // An entry added earlier lists a created layer, never the source as the file has it.
        while (begin != std::string::npos && std::find(inserted.begin(), inserted.end(), begin) != inserted.end()) {
            begin = text.find(from, begin + 1);
        }
        // A combination that does not list the source gets no entry for the created layer.
        if (begin == std::string::npos) continue;
        constexpr std::string_view kStatusEnd = "</LayerStatus>";
        // The copied block runs from the source's index tag through the end of its status, which
        // is how the new layer gets the same status.
        const std::size_t status_end = text.find(kStatusEnd, begin);
        if (status_end == std::string::npos) continue;
        const std::size_t end = status_end + kStatusEnd.size();
        // Start of the source's line, or of the text when no line break comes before; the blanks
        // from there are repeated so that the new block lines up with its source.
        const std::size_t line = text.rfind('\n', begin) == std::string::npos ? 0 : text.rfind('\n', begin) + 1;
        std::size_t indent_end = line;
        while (indent_end < text.size() && (text[indent_end] == ' ' || text[indent_end] == '\t')) ++indent_end;
        const std::string indentation = text.substr(line, indent_end - line);
        std::string copy = text.substr(begin, end - begin);
        const std::string to = layer_index_tag(created);
        // The search resumes behind the replacement, so text just written is not matched again.
        for (std::size_t at = copy.find(from); at != std::string::npos; at = copy.find(from, at + to.size())) {
            copy.replace(at, from.size(), to);
        }
        const std::string addition = "\n" + indentation + copy;
        // Recorded offsets at or behind the insertion point must move with the text, and this has
        // to happen before the new offset is pushed, which is already final. With end 200, four
        // blanks of indentation and blocks of 60 bytes, a first entry lies at 205; a second one
        // from the same source takes 205 and pushes the first to 270.
        for (std::size_t& offset : inserted) {
            if (offset >= end) offset += addition.size();
        }
        // Skips the line break and the indentation, so the offset is that of the tag itself, the
        // position the searches above compare with.
        inserted.push_back(end + 1 + indentation.size());
        text.insert(end, addition);
    }
    return text;
}

// The field path of each added `<LayerIndex>` entry, by its count among the entries before it,
// and that count as the block's place.
void add_inserted_layer_paths(std::string_view text, const std::vector<std::size_t>& inserted, RevisedPaths& paths,
                              AddedLayerBlocks& blocks) {
    // Needs the final text and offsets, since counts change with every insertion. An entry with
    // two tags before it gets the path "LayerIndex#2"; marking it as revised keeps
    // in_revised_numbering from moving a created layer's number.
    for (std::size_t offset : inserted) {
        std::size_t count = 0;
        for (std::size_t at = text.find(kLayerIndexOpen); at != std::string_view::npos && at < offset;
             at = text.find(kLayerIndexOpen, at + 1)) {
            ++count;
        }
        paths.insert(fmt::format("LayerIndex#{}", count));
        blocks.push_back(count);
    }
    // key_layer_blocks_as_loaded searches this list with lower_bound, which needs ascending order.
    std::sort(blocks.begin(), blocks.end());
}

// Field edits of a layer combination address its blocks as the file as loaded numbers them (they
// are written before the created layers are added), so the keys shown must number them so too:
// a file block loses one for every added block before it, and an added block, whose status
// follows its source's, is shown only.
void key_layer_blocks_as_loaded(std::vector<FieldDescriptor>& fields, const AddedLayerBlocks& added) {
    if (added.empty()) return;
    constexpr std::string_view kPrefix = "LayerStatus#";
    for (FieldDescriptor& d : fields) {
        if (!d.key.starts_with(kPrefix)) continue;
        const std::size_t slash = d.key.find('/', kPrefix.size());
        // Without a slash the length is far past the end of the key and substr cuts it there, so
        // the digits are then the rest of the key.
        const std::string_view digits = std::string_view(d.key).substr(kPrefix.size(), slash - kPrefix.size());
        const auto n = parse_u32(digits);
        if (!n) continue;
        const std::string rest = slash == std::string::npos ? std::string() : d.key.substr(slash);
        // The distance to this position is the number of added blocks before block n. With added
        // blocks 2 and 5, block 4 has one before it and is shown as file block 3, and block 6 has
        // two and becomes 4.
        const auto before = std::lower_bound(added.begin(), added.end(), std::size_t{*n});
        const auto earlier = static_cast<std::size_t>(before - added.begin());
        if (before != added.end() && *before == *n) {
            // An added block has no number in the loaded file, so its key carries a marker and its
            // rank among the added ones, and it is made read-only because no field edit could
            // address it.
            d.key = fmt::format("{}{}{}{}", kPrefix, kAddedLayerBlock, earlier, rest);
            d.field_type = FieldType::read_only();
        } else {
            d.key = fmt::format("{}{}{}", kPrefix, *n - earlier, rest);
        }
    }
}

// Keeps the order of the edits, so a later write of the same key still comes after the earlier
// one.
std::vector<FieldEditText> edit_texts(const std::vector<IndexedFieldEdit>& edits) {
    std::vector<FieldEditText> out;
    out.reserve(edits.size());
    for (const IndexedFieldEdit& e : edits) out.emplace_back(e.edit->key, e.edit->value);
    return out;
}

std::vector<FieldEditText> value_texts(const std::vector<FieldValue>& values) {
    std::vector<FieldEditText> out;
    out.reserve(values.size());
    for (const FieldValue& v : values) out.emplace_back(v.key, v.value);
    return out;
}

// The field edit of a list that the field model refuses: it checks each edit on its own, so
// the first one refused alone is the one that stopped the list.
std::vector<RevisionItem> refused_field_edit(const AttributeKind& kind, std::string_view raw,
                                             const std::vector<IndexedFieldEdit>& edits) {
    for (const IndexedFieldEdit& e : edits) {
        if (!field_edits_to_paths(kind, raw, {{e.edit->key, e.edit->value}}).ok()) {
            return {{RevisionItem::List::Fields, e.position}};
        }
    }
    // No edit fails alone, so the refusal comes from their combination and all of them are named.
    std::vector<RevisionItem> all;
    for (const IndexedFieldEdit& e : edits) all.push_back({RevisionItem::List::Fields, e.position});
    return all;
}

// Returns the first match, or null when there is none; the pointer goes into the file's own list
// and is valid only while that list is unchanged.
const XmlAttribute* find_attribute(const AttributeFile& file, const AttributeKind& kind, std::uint32_t index) {
    for (const XmlAttribute& a : file.attributes) {
        if (a.kind == kind && a.index == index) return &a;
    }
    return nullptr;
}

}  // namespace

// Works in a fixed order: field edits and renumbering of the file's attributes, then the created
// attributes, then the materials of profile hatches, then the created layers in the layer
// combinations. The later steps need final numbers and the complete list. The result keeps the
// file's attributes first in their order and appends the created ones in the revision's order, so
// created attribute c stands at the file's count plus c; callers rely on that.
Result<RevisedAttributeFile, RevisionRefusal> apply_field_edits(const AttributeRevision& r, const AttributeFile& file) {
    RevisedAttributeFile out;
    out.file = file;
    for (const XmlAttribute& a : file.attributes) out.origins.push_back(AttributeOrigin::file(a.index));
    out.revised_paths.resize(file.attributes.size());
    out.added_layer_blocks.resize(file.attributes.size());
    // Returns only after the parallel lists have their full size, so callers can index them for an
    // empty revision too.
    if (r.edits.empty() && r.fields.empty() && r.created.empty()) return out;

    const RevisionIndex index = index_revision(r);
    for (XmlAttribute& a : out.file.attributes) {
        const std::size_t at = static_cast<std::size_t>(&a - out.file.attributes.data());
        // Saved before the renumbering below overwrites it, as the revision is keyed by this
        // number.
        const std::uint32_t file_index = a.index;
        if (auto f = index.fields.find({a.kind, file_index}); f != index.fields.end() && !a.raw.empty()) {
            // All edits of the attribute are translated and written together; one refusal ends the
            // whole operation and no partial result is returned.
            const std::vector<FieldEditText> texts = edit_texts(f->second);
            auto written = field_edits_to_paths(a.kind, a.raw, texts);
            if (!written.ok()) {
                return fail(refusal(fmt::format("{} {} «{}»: {}", attribute_kind_label(a.kind), file_index, a.name,
                                                written.error()),
                                    refused_field_edit(a.kind, a.raw, f->second)));
            }
            // The zones are looked up in the text before the edits, so this has to precede the
            // assignment to a.raw.
            add_written_paths(a.kind, flatten_xml_fields(a.raw), texts, out.revised_paths[at]);
            a.raw = SharedText(std::move(written).value());
        }
        if (auto e = index.edits.find({a.kind, file_index}); e != index.edits.end()) {
            const AttributeEdit& edit = r.edits[e->second];
            a.index = edit.index;
            a.name = edit.name;
            // An attribute without raw text gets just the new index and name.
            if (!a.raw.empty()) a.raw = SharedText(renumber_attribute_xml(a.raw, edit.index, edit.name));
        }
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> created_layers;  // (source, index)
    for (std::size_t c = 0; c < r.created.size(); ++c) {
        const CreatedAttribute& created = r.created[c];
        // Searched in the file as loaded, not in the revised copy: a created attribute starts from
        // its source without the revision's edits of that source, and created.source is a number
        // of the loaded file.
        const XmlAttribute* source = find_attribute(file, created.kind, created.source);
        if (!source) {
            return fail(refusal(fmt::format("«{}»: o atributo de origem ({} {}) não existe", created.name,
                                            attribute_kind_label(created.kind), created.source),
                                {created_item(c)}));
        }
        XmlAttribute a;
        a.kind = created.kind;
        a.index = created.index;
        a.name = created.name;
        a.guid = created.guid;
        RevisedPaths paths;
        if (!source->raw.empty()) {
            // The copy gets its own index, name and guid first, and its field values are then
            // written over that text.
            const std::string text = with_guid(renumber_attribute_xml(source->raw, created.index, created.name), created.guid);
            const std::vector<FieldEditText> texts = value_texts(created.fields);
            auto written = field_edits_to_paths(created.kind, text, texts);
            if (!written.ok()) {
                return fail(refusal(fmt::format("«{}»: {}", created.name, written.error()), {created_item(c)}));
            }
            add_written_paths(created.kind, flatten_xml_fields(text), texts, paths);
            a.raw = SharedText(std::move(written).value());
        }
        // Noted as pairs for the last step, which can run only when the layer combinations
        // themselves are complete, created ones included.
        if (created.kind == AttributeKind::Layers) created_layers.emplace_back(created.source, created.index);
        // The four lists grow together; one missing push would shift every later lookup by
        // position.
        out.file.attributes.push_back(std::move(a));
        out.origins.push_back(AttributeOrigin::created(created.id));
        out.revised_paths.push_back(std::move(paths));
        out.added_layer_blocks.emplace_back();
    }

    // A second walk, because a hatch may choose a material that was created or renumbered anywhere
    // in the list.
    for (std::size_t i = 0; i < out.file.attributes.size(); ++i) {
        if (out.file.attributes[i].kind != AttributeKind::Profiles) continue;
        if (out.origins[i].is_created()) {
            // With 300 attributes in the file, position 302 is created attribute 2.
            follow_hatch_materials(out, i, value_texts(r.created[i - file.attributes.size()].fields));
        } else if (auto f = index.fields.find({AttributeKind::Profiles, *out.origins[i].original}); f != index.fields.end()) {
            follow_hatch_materials(out, i, edit_texts(f->second));
        }
    }

    if (!created_layers.empty()) {
        const auto moves = attribute_index_moves(file.attributes, {}, r.edits);
        // Static so that the reference below has something lasting to bind to when no layer was
        // renumbered.
        static const IndexMoves kNoMoves;
        auto layer_moves = moves.find(AttributeKind::Layers);
        const IndexMoves& layers = layer_moves == moves.end() ? kNoMoves : layer_moves->second;
        // Runs over the revised list, so a layer combination created by this same revision also
        // receives the created layers.
        for (std::size_t i = 0; i < out.file.attributes.size(); ++i) {
            XmlAttribute& a = out.file.attributes[i];
            if (a.kind != AttributeKind::LayerCombinations || a.raw.empty()) continue;
            std::vector<std::size_t> inserted;
            std::string text = list_created_layers(a.raw.str(), created_layers, layers, inserted);
            if (inserted.empty()) continue;
            // Done once every layer is in, when the offsets are final for this text.
            add_inserted_layer_paths(text, inserted, out.revised_paths[i], out.added_layer_blocks[i]);
            a.raw = SharedText(std::move(text));
        }
    }
    return out;
}

// Pens come first and the attribute revision is applied on top. If the attribute revision is
// refused, the reason is logged and the pens-only result is returned, so the caller gets a usable
// file in either case.
AttributeFile apply_attribute_revision(const AppState& state, const AttributeFile& file) {
    AttributeFile pens_revised = apply_pen_revision(*state.pen_revision.get(), file);
    const std::shared_ptr<const AttributeRevision> revision = state.attribute_revision.get();
    auto revised = apply_field_edits(*revision, pens_revised);
    if (!revised.ok()) {
        log::warn(kLogTarget, "Revisão de atributos não aplicada: {}", revised.error().message);
        return pens_revised;
    }
    return std::move(revised).value().file;
}

// Gives back null for null, and otherwise either the same pointer or a fresh copy. The copy is
// built anew at each call, so callers must not count on pointer equality.
std::shared_ptr<const AttributeFile> revised_new_file(const AppState& state, std::shared_ptr<const AttributeFile> file) {
    if (!file) return file;
    // Nothing revised: the file itself, not a copy of the whole library's attributes.
    const std::shared_ptr<const AttributeRevision> revision = state.attribute_revision.get();
    if (is_identity_pen_revision(*state.pen_revision.get()) && revision->edits.empty() && revision->fields.empty() &&
        revision->created.empty()) {
        return file;
    }
    return std::make_shared<const AttributeFile>(apply_attribute_revision(state, *file));
}

// Moves the pens and references of one raw text from the loaded numbering to the revised one,
// leaving out the paths in `revised`, which are there already.
std::string in_revised_numbering(const AttributeKind& kind, std::string_view raw, const RevisedPaths& revised,
                                 const IndexMoves& pen_moves, const std::map<AttributeKind, IndexMoves>& moves) {
    const FieldMap fields = flatten_xml_fields(raw);
    FieldWrites writes;
    auto translate = [&](const std::string& path, const IndexMoves& through) {
        // Without this test a number could move twice. If 3 and 7 are swapped and the revision
        // wrote 7, translating again would turn it into 3.
        if (revised.count(path)) return;
        auto it = fields.find(path);
        if (it == fields.end()) return;
        auto number = parse_u32(it->second);
        if (!number) return;
        // Reads the original field and collects the write separately, so one move never feeds
        // another even when numbers are swapped.
        if (auto moved = through.find(*number); moved != through.end()) writes[path] = std::to_string(moved->second);
    };
    for (const FieldDescriptor& d : attribute_field_descriptors(kind, fields, {})) {
        if (d.field_type.variant == FieldType::Variant::Pen) {
            translate(d.key, pen_moves);
        } else if (d.field_type.variant == FieldType::Variant::Ref) {
            if (auto m = moves.find(d.field_type.kind); m != moves.end()) translate(d.key, m->second);
        }
    }
    if (kind == AttributeKind::LayerCombinations) {
        if (auto m = moves.find(AttributeKind::Layers); m != moves.end()) {
            // Counts up to the first missing entry: with three listed layers it translates 0, 1
            // and 2 and stops at 3.
            for (std::size_t n = 0; fields.count(fmt::format("LayerIndex#{}", n)); ++n) {
                translate(fmt::format("LayerIndex#{}", n), m->second);
            }
        }
    }
    // With nothing to move, the text comes back exactly as it was given.
    if (writes.empty()) return std::string(raw);
    return write_xml_fields(raw, writes);
}

// Lists the fields of one attribute as the revision leaves them. A file attribute is named by its
// number in the loaded file, a created one by its id. The whole revision is applied first, because
// the attribute may depend on others, such as a hatch on its material.
Result<std::vector<FieldDescriptor>> revised_attribute_fields(const AppState& state, const AttributeKind& kind,
                                                             std::optional<std::uint32_t> original,
                                                             const std::optional<std::string>& created_id) {
    const std::shared_ptr<const AttributeFile> file = state.side(AttributeSide::New).file.get();
    if (!file) return fail("Carregue primeiro o XML dos atributos novos");
    const std::shared_ptr<const AttributeRevision> revision = state.attribute_revision.get();
    // Applied to the file as loaded, without the pen revision; the pens follow further down
    // through pen_moves.
    auto applied = apply_field_edits(*revision, *file);
    if (!applied.ok()) return fail(std::move(applied).error().message);
    const RevisedAttributeFile& revised = applied.value();

    // Keyed by the revised index and including created layers, to match the numbers the translated
    // text will hold.
    LayerNames layer_names;
    for (const XmlAttribute& a : revised.file.attributes) {
        if (a.kind == AttributeKind::Layers) layer_names[a.index] = a.name;  // a later layer of one index wins
    }
    for (std::size_t i = 0; i < revised.file.attributes.size(); ++i) {
        const XmlAttribute& a = revised.file.attributes[i];
        const AttributeOrigin& origin = revised.origins[i];
        if (a.kind != kind) continue;
        // The two kinds of origin are matched separately, so a created attribute is not found by a
        // number and a file attribute is not found by an id.
        const bool named = origin.is_created() ? created_id && *created_id == origin.created_id
                                               : original && *original == *origin.original;
        if (!named) continue;
        const IndexMoves pen_moves = pen_position_moves({}, state.pen_revision.get()->slots);
        const auto moves = attribute_index_moves(file->attributes, {}, revision->edits);
        // Keys the revision set to an empty text, taken from the created attribute's fields or
        // from the edits of this file attribute.
        std::vector<std::string> emptied;
        if (origin.is_created()) {
            for (const CreatedAttribute& c : revision->created) {
                if (c.id != origin.created_id) continue;
                for (const FieldValue& v : c.fields) {
                    if (v.value.empty()) emptied.push_back(v.key);
                }
            }
        } else {
            for (const FieldEdit& e : revision->fields) {
                if (e.kind == kind && e.original == *origin.original && e.value.empty()) emptied.push_back(e.key);
            }
        }
        // The text is translated before it is read, so the layer names are looked up with revised
        // numbers. The block keys are adjusted afterwards, as they depend on the positions in the
        // revised text.
        std::vector<FieldDescriptor> fields = read_attribute_fields(
            kind, in_revised_numbering(kind, a.raw, revised.revised_paths[i], pen_moves, moves), layer_names, emptied);
        key_layer_blocks_as_loaded(fields, revised.added_layer_blocks[i]);
        return fields;
    }
    return fail("Atributo não encontrado");
}

// Takes the revision by value and returns it without the entries that concern the Archicad layer;
// the rest keeps its order.
AttributeRevision prune_attribute_revision(AttributeRevision r, const AttributeFile& file) {
    // Compared by original index, so the edit is dropped whatever new number or name it carries.
    std::erase_if(r.edits, [](const AttributeEdit& e) { return e.kind == AttributeKind::Layers && e.original == 1; });
    std::erase_if(r.fields, [&file](const FieldEdit& e) {
        const XmlAttribute* a = find_attribute(file, e.kind, e.original);
        // An edit whose attribute is not in the file is kept, since there is no text to judge its
        // key by.
        return a && touches_archicad_layer(e.kind, a->raw, e.key);
    });
    for (CreatedAttribute& c : r.created) {
        if (c.kind != AttributeKind::LayerCombinations) continue;
        const XmlAttribute* source = find_attribute(file, c.kind, c.source);
        if (!source) continue;
        // Judged against the source's text, because the created combination is a copy of it. Just
        // the offending field values go; the created attribute stays.
        std::erase_if(c.fields, [source](const FieldValue& v) {
            return touches_archicad_layer(AttributeKind::LayerCombinations, source->raw, v.key);
        });
    }
    return r;
}

// Starts from the default services and replaces the pruning step, which connects the state to
// prune_attribute_revision above.
StateServices application_state_services() {
    StateServices services = default_state_services();
    services.prune_attribute_revision = prune_attribute_revision;
    return services;
}

namespace {

// True for an empty text and for one that holds nothing but the white space trim removes.
bool blank(std::string_view text) { return xml::trim(text).empty(); }

// "8-4-4-4-12" hexadecimal digits, in either case: the form Archicad gives every attribute.
bool is_guid(std::string_view text) {
    // 32 digits and 4 hyphens make 36 characters.
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The hyphens follow the groups: after 8 digits at 8, then every 5 characters at 13, 18
        // and 23.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// What the walks over the revised file know of one attribute.
struct Walked {
    // Set for any attribute with a renumbering edit, even one that leaves index and name as they
    // were.
    bool renamed_or_created = false;
    std::vector<RevisionItem> item;  // the edit or created attribute behind it, if any
};

}  // namespace

// Checks what would otherwise end up in the XML text: names must pass the XML text check, and
// created attributes need well-formed guids that nobody else has.
Result<void, RevisionRefusal> check_revision_texts(const AttributeRevision& r, const AttributeFile& file) {
    for (std::size_t i = 0; i < r.edits.size(); ++i) {
        if (auto text = check_xml_named_text("Nome", r.edits[i].name); !text.ok()) {
            return fail(refusal(text.error(), {{RevisionItem::List::Edits, i}}));
        }
    }
    std::unordered_set<std::string> guids;
    // Edits bring no guids, so the file's are gathered only when there is something created to
    // compare with them.
    if (!r.created.empty()) {
        for (const XmlAttribute& a : file.attributes) {
            // Lower case, because two guids that differ only in the case of their digits are the
            // same one.
            if (!a.guid.empty()) guids.insert(lower_case(a.guid));
        }
    }
    // A guid that passes joins the set, so when two created attributes share one, the second is
    // refused.
    for (std::size_t i = 0; i < r.created.size(); ++i) {
        const CreatedAttribute& c = r.created[i];
        if (auto text = check_xml_named_text("Nome", c.name); !text.ok()) return fail(refusal(text.error(), {created_item(i)}));
        // A text that is no guid, or a guid the file or an earlier created attribute already
        // has, would make Archicad take two attributes for one.
        if (!is_guid(c.guid) || !guids.insert(lower_case(c.guid)).second) {
            return fail(refusal(fmt::format("Atributo criado sem identificação válida («{}»)", c.name), {created_item(i)}));
        }
    }
    return {};
}

// Goes from the cheap to the costly and stops at the first refusal: the revision's own entries,
// the texts, the application to the file, then unique indices and names, and last the references.
// The later checks look at the revised attributes and not at single edits.
Result<void, RevisionRefusal> validate_attribute_revision(const AttributeRevision& r, const AttributeFile& file) {
    for (std::size_t i = 0; i < r.edits.size(); ++i) {
        const AttributeEdit& e = r.edits[i];
        const std::vector<RevisionItem> item = {{RevisionItem::List::Edits, i}};
        if (e.kind == AttributeKind::PenTables) {
            return fail(refusal("Os conjuntos de canetas revêem-se na grelha de canetas", item));
        }
        if (e.index == 0) return fail(refusal(fmt::format("Índice inválido em «{}»", e.name), item));
        if (blank(e.name)) return fail(refusal(fmt::format("Nome vazio no índice {}", e.index), item));
        // index_revision keeps just the last edit of an attribute, so an earlier repeated one
        // would be lost silently; it is refused here instead.
        for (std::size_t j = 0; j < i; ++j) {
            if (r.edits[j].kind == e.kind && r.edits[j].original == e.original) {
                return fail(refusal(fmt::format("Edição repetida do índice {}", e.original), item));
            }
        }
    }
    for (std::size_t i = 0; i < r.created.size(); ++i) {
        const CreatedAttribute& c = r.created[i];
        const std::vector<RevisionItem> item = {created_item(i)};
        if (c.kind == AttributeKind::PenTables) return fail(refusal("Os conjuntos de canetas não se criam aqui", item));
        if (c.index == 0 || blank(c.name)) {
            return fail(refusal(fmt::format("Atributo criado sem índice ou nome («{}»)", c.name), item));
        }
        // Ids must differ because revised_attribute_fields finds a created attribute by its id
        // alone.
        bool repeated_id = false;
        for (std::size_t j = 0; j < i && !repeated_id; ++j) repeated_id = r.created[j].id == c.id;
        if (blank(c.guid) || repeated_id) {
            return fail(refusal(fmt::format("Atributo criado sem identificação válida («{}»)", c.name), item));
        }
    }

    DELVA_TRY_VOID(check_revision_texts(r, file));
    // Judging the result allows a swap: 3 to 7 together with 7 to 3 passes, though each edit alone
    // would collide with the other attribute.
    DELVA_TRY(const RevisedAttributeFile revised, apply_field_edits(r, file));
    const std::vector<XmlAttribute>& attributes = revised.file.attributes;
    const RevisionIndex index = index_revision(r);

    // Parallel to the revised attributes; an entry stays empty for an attribute that was neither
    // renumbered nor created.
    std::vector<Walked> walked(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const AttributeOrigin& origin = revised.origins[i];
        if (origin.is_created()) {
            walked[i] = {true, {created_item(i - file.attributes.size())}};
        } else if (auto e = index.edits.find({attributes[i].kind, *origin.original}); e != index.edits.end()) {
            walked[i] = {true, {{RevisionItem::List::Edits, e->second}}};
        }
    }

    std::map<AttributeKind, std::unordered_map<std::uint32_t, std::size_t>> indices;  // kind -> index -> holder
    std::map<AttributeKind, std::unordered_map<std::string, std::size_t>> names;      // kind -> name key -> holder
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const XmlAttribute& a = attributes[i];
        auto [held, fresh] = indices[a.kind].emplace(a.index, i);
        if (!fresh) {
            // emplace keeps the first holder, which may be the one that was edited. If 5 was
            // renumbered to 12 and the untouched 12 comes later in the file, the clash shows at
            // the untouched one but the edit of 5 is named.
            const std::size_t blamed = walked[i].renamed_or_created ? i : held->second;
            return fail(refusal(fmt::format("Índice {} repetido em {}", a.index, attribute_kind_label(a.kind)),
                                walked[blamed].item));
        }
        // Names are compared trimmed and in lower case, so " Brick" and "brick" clash.
        auto [holder, first] = names[a.kind].emplace(lower_case(xml::trim(a.name)), i);
        // Two equal names that both come untouched from the file are accepted; the clash counts
        // when the revision touched at least one of them.
        if (!first && (walked[i].renamed_or_created || walked[holder->second].renamed_or_created)) {
            const std::size_t blamed = walked[i].renamed_or_created ? i : holder->second;
            return fail(refusal(fmt::format("Nome «{}» repetido em {}", a.name, attribute_kind_label(a.kind)),
                                walked[blamed].item));
        }
    }

    const auto moves = attribute_index_moves(file.attributes, {}, r.edits);
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const XmlAttribute& a = attributes[i];
        const AttributeOrigin& origin = revised.origins[i];
        // Stays null for a created attribute, whose references are all checked; a file attribute
        // without field edits is skipped.
        const std::vector<IndexedFieldEdit>* field_edits = nullptr;
        if (!origin.is_created()) {
            auto f = index.fields.find({a.kind, *origin.original});
            if (f == index.fields.end()) continue;
            field_edits = &f->second;
        }
        if (a.raw.empty()) continue;
        // References the attribute already had in the loaded file. If a hatch there points to a
        // missing fill 99, an unrelated edit of that attribute must not be refused for it.
        std::vector<AttributeReference> known;
        if (field_edits) {
            if (const XmlAttribute* loaded = find_attribute(file, a.kind, *origin.original); loaded && !loaded->raw.empty()) {
                // The loaded text has no revised paths, so every reference is moved; otherwise its
                // numbers could not be compared with those of the revised text.
                known = attribute_references(a.kind, in_revised_numbering(a.kind, loaded->raw, {}, {}, moves));
            }
        }
        const std::string text = in_revised_numbering(a.kind, a.raw, revised.revised_paths[i], {}, moves);
        for (const AttributeReference& ref : attribute_references(a.kind, text)) {
            auto kind_indices = indices.find(ref.kind);
            // The indices gathered above are the revised ones, created attributes included, so a
            // reference to something created by the same revision is accepted.
            if (kind_indices != indices.end() && kind_indices->second.count(ref.index)) continue;
            const bool is_known = std::any_of(known.begin(), known.end(), [&ref](const AttributeReference& k) {
                return k.kind == ref.kind && k.index == ref.index;
            });
            if (is_known) continue;
            std::vector<RevisionItem> items = walked[i].item;
            if (field_edits) {
                items.clear();
                for (const IndexedFieldEdit& e : *field_edits) {
                    // Names the edit that wrote this very field, when there is one.
                    if (e.edit->key == ref.key) items.push_back({RevisionItem::List::Fields, e.position});
                }
                // The reference may sit in a field no edit names, such as a fill that came along
                // with a hatch's material; then every field edit of the attribute is named.
                if (items.empty()) {
                    for (const IndexedFieldEdit& e : *field_edits) items.push_back({RevisionItem::List::Fields, e.position});
                }
            }
            return fail(refusal(fmt::format("«{}» refere {} {}, que não existe", a.name, attribute_kind_label(ref.kind),
                                            ref.index),
                                std::move(items)));
        }
    }
    return {};
}

}  // namespace delva
