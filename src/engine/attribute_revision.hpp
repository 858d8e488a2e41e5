#pragma once

// The attribute revision applied to the new attribute file, and the checks a revision passes
// before it is stored. The stored file stays as read; whoever needs it as the user sees it
// (the new side's list, the field editor, the checks, the export) computes the revised file
// from it and the revisions, and discards it after use.
//
// Numbering: the numbers the revision itself writes (field-edit values and the zone entries
// kept in step with them, a created attribute's fields, the layer entries added to layer
// combinations) are in the revised numbering, the one the review page offers. Every other
// number in a revised text was copied from the file and is in the file's numbering; the
// revised file says which paths are which, so that readers translate only the copied ones.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/index_moves.hpp"
#include "models/field_descriptor.hpp"
#include "models/revision.hpp"
#include "parsers/attribute_file.hpp"
#include "state/services.hpp"
#include "util/result.hpp"

namespace delva {

struct AppState;

// Where an attribute of a revised file comes from: a file attribute by its index in the file
// as loaded, or a created attribute by its id.
struct AttributeOrigin {
    std::optional<std::uint32_t> original;  // none for a created attribute
    std::string created_id;

    static AttributeOrigin file(std::uint32_t index) { return {index, {}}; }
    static AttributeOrigin created(std::string id) { return {std::nullopt, std::move(id)}; }
    bool is_created() const { return !original.has_value(); }

    bool operator==(const AttributeOrigin&) const = default;
};

// The field paths of one revised attribute whose text the revision wrote.
using RevisedPaths = std::unordered_set<std::string>;

// The layer blocks (LayerIndex and LayerStatus pairs) of one revised layer combination that the
// revision added for created layers, by their place in the revised text, ascending.
using AddedLayerBlocks = std::vector<std::size_t>;

struct RevisedAttributeFile {
    AttributeFile file;
    std::vector<AttributeOrigin> origins;            // one per attribute of `file`, in its order
    std::vector<RevisedPaths> revised_paths;         // the same
    std::vector<AddedLayerBlocks> added_layer_blocks;  // the same
};

// The key prefix of a layer block added for a created layer, in the fields the review page is
// shown: "LayerStatus#" followed by this and the block's count among the added ones. No field
// of the file has such a key, so the field model refuses it as an edit.
inline constexpr std::string_view kAddedLayerBlock = "added";

// One item of an attribute revision, by its list and its position in that list.
struct RevisionItem {
    enum class List : std::uint8_t { Edits, Fields, Created };
    List list = List::Edits;
    std::size_t position = 0;

    bool operator==(const RevisionItem&) const = default;
};

// Why a revision cannot be applied or stored: the message the user sees, and the items that
// cause it, so that a caller can drop just those (empty when no item is to blame).
struct RevisionRefusal {
    std::string message;
    std::vector<RevisionItem> items;

    bool operator==(const RevisionRefusal&) const = default;
};

// The revision written into the file: field edits, then renumbering and renaming, of the file's
// attributes (both by their index as loaded); the created attributes appended in revision order
// (copies of their source as loaded, with their index, name, guid and fields); the building
// material's cut fill and pens given to the profile hatches whose material was chosen; created
// layers listed in every layer combination that lists their source, with its status. Fails on
// a field value the field model refuses and on a created attribute whose source the file lacks.
Result<RevisedAttributeFile, RevisionRefusal> apply_field_edits(const AttributeRevision& revision,
                                                                const AttributeFile& file);

// The new side's file as the user sees it: the state's pen revision, then its attribute
// revision applied to `file` (the stored, unrevised file). Never fails: a revision that cannot
// be applied is logged and left out, and the file carries the pen revision alone.
AttributeFile apply_attribute_revision(const AppState& state, const AttributeFile& file);

// The same for a stored file held by pointer; none stays none.
std::shared_ptr<const AttributeFile> revised_new_file(const AppState& state, std::shared_ptr<const AttributeFile> file);

// `raw` with every pen and attribute number copied from the file translated into the revised
// numbering: the pen and reference fields the review page shows (and, in a layer combination,
// the layers it lists) whose paths the revision did not write.
std::string in_revised_numbering(const AttributeKind& kind, std::string_view raw, const RevisedPaths& revised,
                                 const IndexMoves& pen_moves, const std::map<AttributeKind, IndexMoves>& moves);

// The fields of one attribute of the revised new file with their values, the attribute named
// as the review page knows it: by kind and its index in the file as loaded, or by kind and the
// id of its created attribute (the first attribute in list order that either names wins).
// Numbers copied from the file are shown in the revised numbering, like the ones the revision
// wrote. The blocks of a layer combination keep the keys the file as loaded gives them, which is
// what a field edit addresses, and the blocks added for created layers are shown only, under
// keys of their own (kAddedLayerBlock). Failures: "Carregue primeiro o XML dos atributos novos", the revision's own refusal,
// "Atributo não encontrado".
Result<std::vector<FieldDescriptor>> revised_attribute_fields(const AppState& state, const AttributeKind& kind,
                                                             std::optional<std::uint32_t> original,
                                                             const std::optional<std::string>& created_id);

// The revision without what would change layer 1, the layer Archicad keeps fixed: its
// renumbering, its field edits, and its status in layer combinations (edited or given to a
// combination created from one that lists it). Field edits of attributes the file lacks stay.
AttributeRevision prune_attribute_revision(AttributeRevision revision, const AttributeFile& file);

// The services the application's state runs with: the pen checks and the pruning above, so
// that opening a project prunes its stored revision.
StateServices application_state_services();

// The texts a revision writes into the exported document: names XML can carry, and guids of
// created attributes in the 8-4-4-4-12 form, none of them one the file or an earlier created
// attribute has (case aside).
Result<void, RevisionRefusal> check_revision_texts(const AttributeRevision& revision, const AttributeFile& file);

// The checks a revision passes before it is stored, the first failure wins: edits and created
// attributes well formed, the revision applicable, no index or name of a kind repeated by what
// the revision changes, and no reference it writes or copies into a created attribute naming
// an attribute that is not there.
Result<void, RevisionRefusal> validate_attribute_revision(const AttributeRevision& revision,
                                                          const AttributeFile& file);

}  // namespace delva
