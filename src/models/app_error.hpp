#pragma once

// AppError: the one error type of the file and data operations. Every kind has a fixed
// Portuguese message around its payload; a command that gets an AppError fails with
// `message()` as its text, which reaches the page unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "models/json.hpp"
#include "util/result.hpp"

namespace delva {

class AppError {
public:
    // In this order; the numbers are part of the contract.
    enum class Kind : std::uint8_t {
        FileRead = 0,          // "Erro ao ler ficheiro: {}"
        FileWrite = 1,         // "Erro ao escrever ficheiro: {}"
        FileNotFound = 2,      // "Ficheiro não encontrado: {}"
        Parse = 3,             // "Erro de parsing: {}"
        Attributes = 4,        // "Erro ao processar atributos: {}"
        Properties = 5,        // "Erro ao processar propriedades: {}"
        Xml = 6,               // "Erro ao processar XML: {}"
        Json = 7,              // "Erro de JSON: {}" (the reader's message with its position)
        Regex = 8,             // "Expressão regular inválida: {}"
        Io = 9,                // "Erro de IO: {}" (the system's message and code)
        NotFound = 10,         // "Dados não encontrados: {}"
        InvalidOperation = 11, // "Operação inválida: {}"
        Validation = 12,       // "Erro de validação: {}"
        Message = 13,          // the text alone
    };
    static constexpr int kKindCount = 14;

    AppError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    static AppError file_read(std::string text) { return {Kind::FileRead, std::move(text)}; }
    static AppError file_write(std::string text) { return {Kind::FileWrite, std::move(text)}; }
    static AppError file_not_found(std::string text) { return {Kind::FileNotFound, std::move(text)}; }
    static AppError parse(std::string text) { return {Kind::Parse, std::move(text)}; }
    static AppError attributes(std::string text) { return {Kind::Attributes, std::move(text)}; }
    static AppError properties(std::string text) { return {Kind::Properties, std::move(text)}; }
    static AppError xml(std::string text) { return {Kind::Xml, std::move(text)}; }
    static AppError json(json::Error error);
    // The regular-expression engine's own message.
    static AppError regex(std::string engine_message) { return {Kind::Regex, std::move(engine_message)}; }
    // An operating-system error by its errno value: "No such file or directory (os error 2)".
    static AppError io(int os_error);
    // An input/output error already described in words.
    static AppError io(std::string text) { return {Kind::Io, std::move(text)}; }
    static AppError not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
    static AppError invalid_operation(std::string text) { return {Kind::InvalidOperation, std::move(text)}; }
    static AppError validation(std::string text) { return {Kind::Validation, std::move(text)}; }
    static AppError message_only(std::string text) { return {Kind::Message, std::move(text)}; }

    Kind kind() const { return kind_; }
    // The payload's own text (for Json: the reader's message with its position).
    const std::string& payload_text() const { return text_; }
    // The JSON reader's error, for kind Json (else an empty error).
    const json::Error& json_error() const { return json_; }
    // The OS error number, for kind Io built from one (else 0).
    int os_error() const { return os_error_; }

    // The kind's message with the payload's text in place of {}; nothing else added.
    std::string message() const;

    bool operator==(const AppError& other) const {
        return kind_ == other.kind_ && text_ == other.text_;
    }

private:
    Kind kind_;
    std::string text_;
    json::Error json_{};
    int os_error_ = 0;
};

// The failure text a command answers for an AppError: its message, in a new text.
inline std::string failure_text(const AppError& e) { return e.message(); }

// Releases an error once its text has been made (kept for symmetry with callers that hand
// errors over by value; destruction does the work).
inline void drop_app_error(AppError&& e) { AppError dropped(std::move(e)); }

// A Result with an AppError as a Result with the command failure text.
template <class T>
Result<T, std::string> with_failure_text(Result<T, AppError> r) {
    if (!r.ok()) return fail(std::move(r).error().message());
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(r).value();
}

}  // namespace delva
