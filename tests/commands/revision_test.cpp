#include <gtest/gtest.h>

#include <map>

#include "commands/attributes_fixture.hpp"
#include "models/field_descriptor.hpp"
#include "models/json.hpp"
#include "state/temp_folder.hpp"

namespace delva::test {
namespace {

constexpr const char* kSample = "revision_sample.xml";

class RevisionCommands : public AttributeCommandsTest {
protected:
    void store(AttributeRevision revision, PenRevision pens = {}) {
        auto m = state().begin_mutation();
        state().attribute_revision.set(m, std::move(revision));
        state().pen_revision.set(m, std::move(pens));
    }

    static std::string fields_args(std::string_view kind, std::string_view original, std::string_view created_id) {
        return fmt::format(R"({{"kind":{},"original":{},"createdId":{}}})", kind, original, created_id);
    }
    // key -> value of the answer.
    std::map<std::string, std::string> fields(std::string_view kind, std::string_view original,
                                              std::string_view created_id = "null") {
        std::map<std::string, std::string> out;
        for (const FieldDescriptor& d : parse<std::vector<FieldDescriptor>>(ok("get_attribute_fields", fields_args(kind, original, created_id)))) {
            out[d.key] = d.value;
        }
        return out;
    }
    std::vector<FieldDescriptor> descriptors(std::string_view kind, std::string_view original) {
        return parse<std::vector<FieldDescriptor>>(ok("get_attribute_fields", fields_args(kind, original, "null")));
    }
    std::string fields_refusal(std::string_view kind, std::string_view original, std::string_view created_id = "null") {
        return refusal("get_attribute_fields", fields_args(kind, original, created_id));
    }

    static std::vector<std::uint32_t> slots_swapping(std::uint32_t a, std::uint32_t b) {
        std::vector<std::uint32_t> s(255);
        for (std::uint32_t p = 1; p <= 255; ++p) s[p - 1] = p;
        std::swap(s[a - 1], s[b - 1]);
        return s;
    }
};

TEST_F(RevisionCommands, FieldsNeedTheNewFile) {
    EXPECT_EQ(fields_refusal(R"("Surfaces")", "12"), "Carregue primeiro o XML dos atributos novos");
    EXPECT_EQ(fields_refusal(R"("Surfaces")", "null", R"("c1")"), "Carregue primeiro o XML dos atributos novos");
    load(fixture(kSample), true);
    EXPECT_EQ(fields_refusal(R"("Surfaces")", "12"), "Carregue primeiro o XML dos atributos novos");
    EXPECT_NE(refused("get_attribute_fields", R"({"original":12})").find("kind"), std::string::npos);
    EXPECT_NE(refused("get_attribute_fields", R"({"kind":"Surfaces","original":"12"})").find("original"), std::string::npos);
}

TEST_F(RevisionCommands, FieldsShowTheRevisedAttributeByItsIdentityAsTheFrontEndKnowsIt) {
    AttributeRevision r;
    // Fills 2 and 3 swapped; surface 12 renumbered to 20 and its fill set to the fill now at 3.
    r.edits = {{AttributeKind::Fills, 2, 3, "Betão"}, {AttributeKind::Fills, 3, 2, "Tijolo"},
               {AttributeKind::Surfaces, 12, 20, "Reboco"}};
    r.fields = {{AttributeKind::Surfaces, 12, "FillIndex#0", "3"}};
    r.created = {{AttributeKind::Surfaces, "c1", 13, 40, "Pedra 2", "A4000000-0000-4000-8000-000000000040", {{"FillColor#0", "3"}}}};
    store(r, PenRevision{slots_swapping(3, 5), {}});
    load(fixture(kSample), false);

    // Written by the revision: as stored. Copied from the file: through the current moves.
    auto renumbered = fields(R"("Surfaces")", "12");
    EXPECT_EQ(renumbered["FillIndex#0"], "3");
    EXPECT_EQ(renumbered["FillColor#0"], "5");  // pen 3 is shown at position 5
    auto copy = fields(R"("Surfaces")", "null", R"("c1")");
    EXPECT_EQ(copy["FillIndex#0"], "2");  // surface 13's fill 3 is now fill 2
    EXPECT_EQ(copy["FillColor#0"], "3");
    EXPECT_EQ(fields(R"("Surfaces")", "13")["FillIndex#0"], "2");

    // Both given: the file attribute comes first in the list.
    EXPECT_EQ(fields(R"("Surfaces")", "13", R"("c1")")["FillIndex#0"], "2");
    EXPECT_EQ(fields(R"("Surfaces")", "99", R"("c1")")["FillColor#0"], "3");

    for (const auto& [kind, original, id] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {R"("Surfaces")", "20", "null"},        // the revised index names nothing
             {R"("Fills")", "12", "null"},           // another kind
             {R"("Surfaces")", "null", "null"},      // nothing named
             {R"("Surfaces")", "null", R"("C1")"},   // ids compare byte for byte
             {R"({"Other":"Material"})", "12", "null"}}) {
        EXPECT_EQ(fields_refusal(kind, original, id), "Atributo não encontrado") << kind << " " << original << " " << id;
    }
    EXPECT_TRUE(descriptors(R"("PenTables")", "1").empty());

    // The new list shows the revision too.
    EXPECT_EQ(shape(rows_of_type("Surfaces", false)),
              (std::vector<std::string>{"Surfaces|0|X", "Surfaces|20|Reboco", "Surfaces|13|Pedra", "Surfaces|40|Pedra 2"}));
    EXPECT_EQ(shape(rows_of_type("Pens", false)),
              (std::vector<std::string>{"Pens|-1|X", "Pens|0|X", "Pens|1|Preta", "Pens|3|Verde", "Pens|5|Azul"}));
}

TEST_F(RevisionCommands, AFieldAnEditEmptiedIsStillShownEmpty) {
    // Betão's only use unticked, on the file's fill and on a copy of it: the element is written
    // with nothing between its tags, and the fill's uses must still be there to tick again.
    AttributeRevision r;
    r.fields = {{AttributeKind::Fills, 2, "Flags#0", ""}};
    r.created = {{AttributeKind::Fills, "c1", 2, 40, "Betão 2", "G-40", {{"Flags#0", ""}}}};
    store(r);
    load(fixture(kSample), false);
    for (const auto& [original, id] : std::vector<std::pair<std::string, std::string>>{{"2", "null"}, {"null", R"("c1")"}}) {
        auto shown = fields(R"("Fills")", original, id);
        ASSERT_TRUE(shown.contains("Flags#0")) << original << " " << id;
        EXPECT_EQ(shown["Flags#0"], "");
    }
    EXPECT_EQ(fields(R"("Fills")", "3")["Flags#0"], "ScaledFill");

    // Ticked again, the value is written from the file's text.
    r.fields = {{AttributeKind::Fills, 2, "Flags#0", "SectionFill"}};
    store(r);
    EXPECT_EQ(fields(R"("Fills")", "2")["Flags#0"], "SectionFill");
}

TEST_F(RevisionCommands, CombinationBlocksNameTheLayersAsTheRevisionMakesThem) {
    AttributeRevision r;
    r.edits = {{AttributeKind::Layers, 4, 8, "Paredes novas"}};
    r.created = {{AttributeKind::Layers, "l1", 4, 30, "Paredes interiores", "A3000000-0000-4000-8000-000000000030", {}}};
    store(r);
    load(fixture(kSample), false);
    std::vector<std::string> params;
    for (const FieldDescriptor& d : descriptors(R"("LayerCombinations")", "1")) {
        if (d.key.ends_with("/Hidden#0")) params.push_back(d.group_param.value_or("") + " " + d.value);
    }
    EXPECT_EQ(params, (std::vector<std::string>{"1 · ARCHICAD Layer false", "8 · Paredes novas true",
                                                "30 · Paredes interiores true"}));

    // Two layers at one index (a revision the checks would refuse): the later one names it.
    r.edits.clear();
    r.created = {{AttributeKind::Layers, "l2", 5, 4, "Outra", "A0400000-0000-4000-8000-000000000004", {}}};
    store(r);
    params.clear();
    for (const FieldDescriptor& d : descriptors(R"("LayerCombinations")", "1")) {
        if (d.key.ends_with("/Hidden#0")) params.push_back(d.group_param.value_or(""));
    }
    EXPECT_EQ(params, (std::vector<std::string>{"1 · ARCHICAD Layer", "4 · Outra"}));
}

// The hidden state each listed layer has in the first layer combination of an attribute file.
std::map<std::string, std::string> hidden_by_layer(const std::string& xml) {
    std::map<std::string, std::string> out;
    for (std::size_t at = xml.find("<LayerIndex>"); at != std::string::npos; at = xml.find("<LayerIndex>", at + 1)) {
        const std::size_t begin = at + std::string_view("<LayerIndex>").size();
        const std::string layer = xml.substr(begin, xml.find('<', begin) - begin);
        const std::size_t value = xml.find("<Hidden>", at) + std::string_view("<Hidden>").size();
        out[layer] = xml.substr(value, xml.find('<', value) - value);
    }
    return out;
}

TEST_F(RevisionCommands, CombinationEditsKeepAddressingTheirLayerWhateverLayersAreCreated) {
    load(fixture("combination_of_four_layers.xml"), false);
    auto commit = [this](const AttributeRevision& r) {
        return ok("set_attribute_revision", R"({"revision":)" + json::to_compact(r) + "}");
    };
    auto exported = [this]() {
        TempFolder out;
        const fs::path target = out / "Exportado.xml";
        ok("export_attribute_xml", R"({"path":)" + quote(target.string()) + R"(,"scope":"all"})");
        return hidden_by_layer(slurp(target));
    };
    // Layer 30, a copy of layer 4, is listed right after layer 4 in the combination.
    AttributeRevision r;
    r.created = {{AttributeKind::Layers, "l30", 4, 30, "Paredes interiores", "3C5E1A70-2B4D-4C8E-9F10-000000000030", {}}};
    commit(r);

    std::vector<std::string> shown;
    std::string portas_key;
    for (const FieldDescriptor& d : descriptors(R"("LayerCombinations")", "1")) {
        if (!d.key.ends_with("/Hidden#0")) continue;
        shown.push_back(d.key + " " + d.group_param.value_or("") + (d.field_type.variant == FieldType::Variant::ReadOnly ? " shown only" : ""));
        if (d.group_param == "5 · Portas") portas_key = d.key;
    }
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "LayerStatus#0/Hidden#0 1 · ARCHICAD Layer shown only",
                         "LayerStatus#1/Hidden#0 4 · Paredes",
                         "LayerStatus#added0/Hidden#0 30 · Paredes interiores shown only",
                         "LayerStatus#2/Hidden#0 5 · Portas",
                         "LayerStatus#3/Hidden#0 6 · Mobiliário",
                     }));

    // The block after the created layer's, edited under the key it is shown with.
    r.fields = {{AttributeKind::LayerCombinations, 1, portas_key, "true"}};
    commit(r);
    EXPECT_EQ(fields(R"("LayerCombinations")", "1")[portas_key], "true");
    EXPECT_EQ(exported(), (std::map<std::string, std::string>{
                              {"1", "false"}, {"4", "false"}, {"30", "false"}, {"5", "true"}, {"6", "false"}}));

    // Without the created layer the same edit stays on layer 5.
    r.created.clear();
    commit(r);
    EXPECT_EQ(exported(),
              (std::map<std::string, std::string>{{"1", "false"}, {"4", "false"}, {"5", "true"}, {"6", "false"}}));

    // An added block follows its source and is refused as a field edit of its own.
    r.created = {{AttributeKind::Layers, "l30", 4, 30, "Paredes interiores", "3C5E1A70-2B4D-4C8E-9F10-000000000030", {}}};
    r.fields.push_back({AttributeKind::LayerCombinations, 1, "LayerStatus#added0/Hidden#0", "true"});
    EXPECT_EQ(refusal("set_attribute_revision", R"({"revision":)" + json::to_compact(r) + "}"),
              "Layer Combinations 1 «Planta»: Campo «LayerStatus#added0/Hidden#0» não é editável em Layer Combinations");
}

TEST_F(RevisionCommands, ARevisionTheFieldModelRefusesFailsEveryCall) {
    AttributeRevision r;
    r.fields = {{AttributeKind::Surfaces, 13, "FillColor#0", "0"}};
    store(r);
    load(fixture(kSample), false);
    const std::string message = "Surfaces 13 «Pedra»: FillColor#0: caneta 0 fora de 1–255";
    EXPECT_EQ(fields_refusal(R"("Surfaces")", "12"), message);
    EXPECT_EQ(fields_refusal(R"("Layers")", "4"), message);
    // The list shows the file without the attribute revision.
    EXPECT_EQ(shape(rows_of_type("Surfaces", false))[2], "Surfaces|13|Pedra");
}

}  // namespace
}  // namespace delva::test
