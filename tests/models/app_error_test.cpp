/*
 * Builds application errors through their factory functions and compares the kind, its number and
 * the Portuguese message that come back. A table covers the fixed prefixes; later tests take
 * errors with a richer payload, a JSON reading error with its position and an operating system
 * code. The last test follows an error inside a result until it becomes plain text.
 */
#include "models/app_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "models/json.hpp"

namespace delva {
namespace {

TEST(AppError, EveryKindHasItsMessage) {
    struct Case {
        AppError error;
        AppError::Kind kind;
        // Held as a literal so that reordering or inserting an enumerator fails here even though
        // the names still match.
        int number;
        const char* message;
    };
    const Case cases[] = {
        {AppError::file_read("a"), AppError::Kind::FileRead, 0, "Erro ao ler ficheiro: a"},
        {AppError::file_write("a"), AppError::Kind::FileWrite, 1, "Erro ao escrever ficheiro: a"},
        {AppError::file_not_found("a"), AppError::Kind::FileNotFound, 2, "Ficheiro não encontrado: a"},
        {AppError::parse("a"), AppError::Kind::Parse, 3, "Erro de parsing: a"},
        {AppError::attributes("a"), AppError::Kind::Attributes, 4, "Erro ao processar atributos: a"},
        {AppError::properties("a"), AppError::Kind::Properties, 5, "Erro ao processar propriedades: a"},
        {AppError::xml("a"), AppError::Kind::Xml, 6, "Erro ao processar XML: a"},
        {AppError::json(json::Error{"a", {}}), AppError::Kind::Json, 7, "Erro de JSON: a"},
        {AppError::regex("a"), AppError::Kind::Regex, 8, "Expressão regular inválida: a"},
        {AppError::io(std::string("a")), AppError::Kind::Io, 9, "Erro de IO: a"},
        {AppError::not_found("a"), AppError::Kind::NotFound, 10, "Dados não encontrados: a"},
        {AppError::invalid_operation("a"), AppError::Kind::InvalidOperation, 11, "Operação inválida: a"},
        {AppError::validation("a"), AppError::Kind::Validation, 12, "Erro de validação: a"},
        {AppError::message_only("a"), AppError::Kind::Message, 13, "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(static_cast<int>(c.error.kind()), c.number);
        EXPECT_EQ(c.error.message(), c.message);
        // Both ways to the text are compared, so a prefix changed in just one of them is caught.
        EXPECT_EQ(failure_text(c.error), c.message);
    }
}

TEST(AppError, MessagesAddNothingToThePayload) {
    EXPECT_EQ(AppError::message_only("").message(), "");
    // Quotes and the newline come through unescaped: escaping is left to the JSON writer.
    EXPECT_EQ(AppError::validation("\"x\" inválido\n").message(), "Erro de validação: \"x\" inválido\n");
    // The accents travel as UTF-8 inside the JSON string the page receives.
    EXPECT_EQ(json::write_compact(json::json_string_value(AppError::invalid_operation("x").message())),
              "\"Operação inválida: x\"");
}

TEST(AppError, JsonKindShowsTheReaderMessageWithItsPosition) {
    auto r = json::parse("{\n  \"a\": 1,\n}");
    ASSERT_FALSE(r.ok());
    const AppError e = AppError::json(r.error());
    EXPECT_EQ(e.message(), "Erro de JSON: trailing comma at line 3 column 1");
    EXPECT_EQ(e.json_error().position.line, 3u);
}

TEST(AppError, IoKindCarriesTheSystemTextAndCode) {
    // ENOENT is 2 on Linux; the message joins the system's text for it with that number.
    const AppError e = AppError::io(ENOENT);
    EXPECT_EQ(e.kind(), AppError::Kind::Io);
    EXPECT_EQ(e.os_error(), ENOENT);
    EXPECT_EQ(e.message(), "Erro de IO: No such file or directory (os error 2)");
}

TEST(AppError, ConvertsResultsToFailureTexts) {
    Result<int, AppError> bad = fail(AppError::not_found("x"));
    auto converted = with_failure_text(std::move(bad));
    ASSERT_FALSE(converted.ok());
    EXPECT_EQ(converted.error(), "Dados não encontrados: x");
    Result<int, AppError> good = 4;
    // A success keeps its value; only the error type changes.
    EXPECT_EQ(*with_failure_text(std::move(good)), 4);
}

}  // namespace
}  // namespace delva
