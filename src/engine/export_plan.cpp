/*
 * Turns a loaded attribute file and the user's revision into the attributes and the plan of an
 * export. The revision is checked and applied first, which gives the revised file and the look-ups
 * of what moved. Each attribute's text is then rewritten on the workers, and one pass over the
 * results picks what goes out, notes the reason and restores the file's order. Each stage reads
 * what the one before filled in. Texts are shared between stages and loaded attributes are
 * referred to by pointer, so the loaded file has to outlive them.
 */
#include "engine/export_detail.hpp"

#include <algorithm>
#include <future>
#include <iterator>
#include <numeric>

#include "engine/xml_rewrite.hpp"
#include "host/core/host.hpp"
#include "state/services.hpp"

namespace delva {

namespace fs = std::filesystem;
using namespace export_detail;

bool export_detail::holds(const RevisedIndices& indices, const AttributeKind& kind, std::uint32_t index) {
    auto it = indices.find(kind);
    return it != indices.end() && it->second.count(index) > 0;
}

namespace {

bool has_drawing_objects(std::string_view raw) {
    // True when an object count is present and none of them is "0": nObject="10" counts as
    // objects, since the closing quote is part of the search.
    return raw.find("nObject=\"") != std::string_view::npos && raw.find("nObject=\"0\"") == std::string_view::npos;
}

}  // namespace

Result<RevisedExport> export_detail::revise_for_export(const AttributeFile& file, const PenRevision& pens,
                                                       const AttributeRevision& revision) {
    for (const XmlAttribute& a : file.attributes) {
        if (a.raw.empty()) {
            return fail(
                "O XML dos atributos novos não tem o conteúdo original (projecto guardado numa versão anterior): "
                "volte a carregar o XML novo");
        }
    }
    // A project opened from a file brings a revision no commit has checked.
    if (auto texts = check_revision_texts(revision, file); !texts.ok()) return fail(std::move(texts).error().message);
    DELVA_TRY_VOID(check_pen_revision(pens));
    // The task below fills `moves` and `loaded` while this thread applies the revision. Both only
    // read `file` and `revision`, and this thread leaves `out` alone until the task has ended.
    RevisedExport out;
    // What the file itself gives is looked up while the revision is applied.
    auto looked_up = std::async(std::launch::async, [&] {
        out.moves.pens = pen_position_moves({}, pens.slots);
        out.moves.kinds = attribute_index_moves(file.attributes, {}, revision.edits);
        out.loaded.reserve(file.attributes.size());
        // Pointers into `file`. Of two attributes with one kind and index, the later one stays.
        for (const XmlAttribute& a : file.attributes) out.loaded[{a.kind, a.index}] = &a;
    });
    auto applied = apply_field_edits(revision, file);
    // Waits before `out` is touched or returned, also when applying failed, and passes on an
    // exception of the task.
    looked_up.get();
    if (!applied.ok()) return fail(std::move(applied).error().message);
    out.revised = std::move(applied).value();
    for (const XmlAttribute& a : out.revised.file.attributes) {
        // The insert stands left of the `||` so that it runs for each attribute; the other way
        // round, the first repeat would stop the index set from filling.
        out.repeated = !out.indices[a.kind].insert(a.index).second || out.repeated;
    }
    return out;
}

// `out` must already have one entry per attribute: the runs write their own entries by position,
// without a lock, and do not resize it.
void export_detail::rewrite_attributes(const RevisedExport& r, const PenRevision& pens, std::vector<Rewritten>& out,
                                       WorkQueue& queue, unsigned workers, RewriteProgress* progress) {
    const RevisedAttributeFile& revised = r.revised;
    const std::vector<XmlAttribute>& attributes = revised.file.attributes;
    auto rewrite = [&](std::size_t i) {
        const XmlAttribute& a = attributes[i];
        const AttributeOrigin& origin = revised.origins[i];
        Rewritten& w = out[i];
        std::optional<std::string> text;
        // Pen edits name a table by its index in the loaded file, hence the original index and not
        // the present one. A created table has none and keeps its text here.
        if (a.kind == AttributeKind::PenTables && !origin.is_created()) {
            text = rewrite_pen_table(a.raw, *origin.original, pens);
        }
        const std::string_view current = text ? std::string_view(*text) : a.raw.view();
        // References are looked for in the text the pen rewrite left. The result is held apart
        // because `current` may still view `text`.
        if (auto references = rewritten_references(current, {a.kind, a.index, a.name}, revised.revised_paths[i],
                                                   r.moves, r.indices, w.warnings)) {
            text = std::move(references);
        }
        // The revised attribute's own text is shared, not copied, when the rewrite left it.
        w.text = text ? SharedText(std::move(*text)) : a.raw;
        if (!origin.is_created()) {
            if (auto found = r.loaded.find({a.kind, *origin.original}); found != r.loaded.end()) {
                w.before = found->second;
                // Shared bytes settle the question without a comparison; the full comparison finds
                // a text that was rebuilt but came out the same.
                w.unchanged = w.text.shares_bytes_with(w.before->raw) || w.text == w.before->raw;
            }
        }
        // Comes after `text` is set, since the zone blocks gathered here are views into the text
        // `w` keeps.
        w.scan.add(w.text);
    };
    // The share of a run is the total size over eight times the workers: 64,000,000 bytes with 8
    // workers give runs of about 1,000,000.
    std::uint64_t total = 0;
    for (const XmlAttribute& a : attributes) total += a.raw.size();
    // Several runs per worker, so that one slow run does not leave the others waiting.
    in_runs(
        queue, attributes.size(), std::max<std::uint64_t>(total / (std::uint64_t{workers} * 8), 1),
        [&](std::size_t i) { return attributes[i].raw.size() + 1; },
        [&](std::size_t begin, std::size_t end) {
            // Reports the run from a destructor, so a thrown exception also releases a reader
            // waiting for one of its attributes.
            struct Finish {
                RewriteProgress* progress;
                std::size_t begin, end;
                ~Finish() {
                    if (progress) progress->finish(begin, end);
                }
            } finish{progress, begin, end};
            for (std::size_t i = begin; i < end; ++i) rewrite(i);
        });
}

// Takes the scans and warnings out of `rewritten` as it goes, so the same results cannot be
// planned twice.
Result<DocumentParts> export_detail::plan_parts(const AttributeFile& file, const RevisedExport& revised_export,
                                                std::vector<Rewritten>& rewritten, const AttributeRevision& revision,
                                                ExportScope scope) {
    const RevisedAttributeFile& revised = revised_export.revised;
    const std::vector<XmlAttribute>& attributes = revised.file.attributes;
    const ByAttribute<const XmlAttribute*>& loaded = revised_export.loaded;
    // Keyed by the index in the loaded file, as the edits are, so a renumbered attribute is still
    // found through its origin.
    AttributeKeySet edited;
    for (const AttributeEdit& e : revision.edits) edited.insert({e.kind, e.original});
    for (const FieldEdit& e : revision.fields) edited.insert({e.kind, e.original});

    struct Planned {
        ExportPlanItem item;
        std::size_t at;  // in `attributes`
        SharedText text;
        DocumentScan scan;
    };
    std::vector<Planned> planned;
    planned.reserve(attributes.size());
    AttributeExportPlan plan;
    std::vector<std::string> reference_warnings;
    AttributeKeySet exported_layers;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const XmlAttribute& a = attributes[i];
        const AttributeOrigin& origin = revised.origins[i];
        Rewritten& r = rewritten[i];

        ExportReason reason = ExportReason::Created;
        if (!origin.is_created()) {
            if (!r.before) continue;
            if (r.unchanged) {
                if (scope == ExportScope::Changes) continue;
                reason = ExportReason::Unchanged;
            } else if (edited.count({a.kind, *origin.original})) {
                reason = ExportReason::Edited;
            } else {
                // The text changed with no edit of its own, so the cause is the pen revision for a
                // pen table and a moved reference for the rest.
                reason = a.kind == AttributeKind::PenTables ? ExportReason::Pens : ExportReason::References;
            }
        }
        // Example: an attribute moved from 5 to 9 is noted under 5, unless another attribute of
        // its kind now holds 5.
        if (reason == ExportReason::Edited && *origin.original != a.index &&
            !holds(revised_export.indices, a.kind, *origin.original)) {
            // An import by index never deletes: the attribute that sat there stays in the template.
            plan.left_behind.push_back({a.kind, *origin.original, r.before->name});
        }
        // Decided by the index it goes out with, not by its origin: a created attribute that takes
        // an index the loaded file has is a Replace.
        const ExportAction action = loaded.count({a.kind, a.index}) ? ExportAction::Replace : ExportAction::Append;
        planned.push_back({{a.kind, a.index, a.name, action, reason}, i, r.text, std::move(r.scan)});
        if (a.kind == AttributeKind::Layers) exported_layers.insert({a.kind, a.index});
        if (reason != ExportReason::Unchanged) {
            for (std::string& w : r.warnings) reference_warnings.push_back(std::move(w));
        }
    }
    if (scope == ExportScope::Changes && planned.empty()) return fail("Não há alterações nos atributos novos para exportar");

    // The layers the exported combinations list have to be in the template with the indices
    // the combinations name, so they go along even when unchanged.
    std::unordered_set<std::uint32_t> listed_layers;
    for (const Planned& p : planned) {
        if (p.item.kind != AttributeKind::LayerCombinations) continue;
        std::size_t cursor = 0;
        while (auto layer = next_layer_index(p.text, cursor)) listed_layers.insert(*layer);
    }
    if (!listed_layers.empty()) {
        // Taken from the revised file as it stands. These come after the items planned above,
        // whatever their place in the file, which is why the order is restored below.
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const XmlAttribute& a = attributes[i];
            if (a.kind != AttributeKind::Layers || !listed_layers.count(a.index) ||
                exported_layers.count({a.kind, a.index})) {
                continue;
            }
            DocumentScan scan;
            scan.add(a.raw);
            planned.push_back(
                {{a.kind, a.index, a.name, ExportAction::Replace, ExportReason::References}, i, a.raw, std::move(scan)});
            // Noted at once, so a layer index that the file repeats is added a single time.
            exported_layers.insert({a.kind, a.index});
        }
    }

    // In the order of the revised file; an index that its kind repeats counts at its last place.
    std::vector<std::size_t> keys(planned.size());
    // With one index at places 2 and 6, both items get key 6. The look-up cannot miss, as each
    // planned item was made from one of these attributes.
    if (revised_export.repeated) {
        ByAttribute<std::size_t> position;
        for (std::size_t i = 0; i < attributes.size(); ++i) position[{attributes[i].kind, attributes[i].index}] = i;
        for (std::size_t k = 0; k < planned.size(); ++k) {
            keys[k] = position.at({planned[k].item.kind, planned[k].item.index});
        }
    } else {
        for (std::size_t k = 0; k < planned.size(); ++k) keys[k] = planned[k].at;
    }
    if (!std::is_sorted(keys.begin(), keys.end())) {
        std::vector<std::size_t> order(planned.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Stable, so items that share a key keep the order they were planned in. Positions are
        // sorted first, then each item is moved once.
        std::stable_sort(order.begin(), order.end(), [&keys](std::size_t x, std::size_t y) { return keys[x] < keys[y]; });
        std::vector<Planned> sorted;
        sorted.reserve(planned.size());
        for (std::size_t k : order) sorted.push_back(std::move(planned[k]));
        planned = std::move(sorted);
    }

    DocumentParts parts;
    parts.attributes.reserve(planned.size());
    plan.items.reserve(planned.size());
    for (Planned& p : planned) {
        // Kind and index are read here before the next line moves the item away. Both lists grow
        // together, so entry k of one describes entry k of the other.
        parts.attributes.push_back({p.item.kind, p.item.index, std::move(p.text)});
        plan.items.push_back(std::move(p.item));
        parts.scan.add(std::move(p.scan));
    }

    // Matters when the export moves something; with no moves, the objects' references still hold.
    if (!file.attributes.empty() && revised_export.moves.present() &&
        std::any_of(file.attributes.begin(), file.attributes.end(), [](const XmlAttribute& a) {
            return a.kind == AttributeKind::Profiles && has_drawing_objects(a.raw);
        })) {
        plan.warnings.push_back(
            "Há perfis com objectos de desenho além das tramas, cujas canetas e linhas o Delva não reescreve: "
            "confirme os perfis no Archicad depois de importar");
    }
    // Many attributes can give the same warning. Sorting brings equal ones together for
    // std::unique, and makes their order independent of the attributes'.
    std::sort(reference_warnings.begin(), reference_warnings.end());
    reference_warnings.erase(std::unique(reference_warnings.begin(), reference_warnings.end()),
                             reference_warnings.end());
    for (std::string& w : reference_warnings) plan.warnings.push_back(std::move(w));

    parts.plan = std::move(plan);
    return parts;
}

Result<DocumentParts> export_detail::export_parts(const AttributeFile& file, const RevisedExport& revised,
                                                  const PenRevision& pens, const AttributeRevision& revision,
                                                  ExportScope scope, WorkQueue& queue, unsigned workers) {
    // Local to this call: the parts share the texts, so they stay valid after this list is gone.
    std::vector<Rewritten> rewritten(revised.revised.file.attributes.size());
    rewrite_attributes(revised, pens, rewritten, queue, workers);
    return plan_parts(file, revised, rewritten, revision, scope);
}

Result<ExportedDocument> export_attribute_file(const AttributeFile& file, const PenRevision& pens,
                                               const AttributeRevision& revision, ExportScope scope) {
    // A refused revision returns here, before any worker is started.
    DELVA_TRY(const RevisedExport revised, revise_for_export(file, pens, revision));
    const unsigned workers = host::default_worker_count();
    WorkQueue queue(workers);
    DELVA_TRY(DocumentParts parts, export_parts(file, revised, pens, revision, scope, queue, workers));
    return ExportedDocument{document_text(file.header, file.groups, parts.attributes), std::move(parts.plan)};
}

}  // namespace delva
