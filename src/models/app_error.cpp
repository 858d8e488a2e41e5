/*
 * Builds the errors that keep more than a text, and joins a kind's fixed Portuguese prefix to the
 * payload when the message is asked for. The factories store the bare payload, so payload_text()
 * has no prefix.
 */
#include "models/app_error.hpp"

#include <cstring>

namespace delva {

AppError AppError::json(json::Error error) {
    // The text has to be made before the next line moves the error away.
    AppError e(Kind::Json, error.to_string());
    e.json_ = std::move(error);
    return e;
}

AppError AppError::io(int os_error) {
    char buf[256];
    // GNU strerror_r returns the text (possibly not in buf); keep it UTF-8 whatever the locale.
    const char* text = strerror_r(os_error, buf, sizeof buf);
    AppError e(Kind::Io, json::repair_utf8(text ? text : "unknown error") + " (os error " +
                             std::to_string(os_error) + ")");
    // Kept for callers that test the number; equality compares only kind and text.
    e.os_error_ = os_error;
    return e;
}

std::string AppError::message() const {
    const char* prefix = "";
    // A kind without a case here would get no prefix and read like Kind::Message.
    switch (kind_) {
        case Kind::FileRead: prefix = "Erro ao ler ficheiro: "; break;
        case Kind::FileWrite: prefix = "Erro ao escrever ficheiro: "; break;
        case Kind::FileNotFound: prefix = "Ficheiro não encontrado: "; break;
        case Kind::Parse: prefix = "Erro de parsing: "; break;
        case Kind::Attributes: prefix = "Erro ao processar atributos: "; break;
        case Kind::Properties: prefix = "Erro ao processar propriedades: "; break;
        case Kind::Xml: prefix = "Erro ao processar XML: "; break;
        case Kind::Json: prefix = "Erro de JSON: "; break;
        case Kind::Regex: prefix = "Expressão regular inválida: "; break;
        case Kind::Io: prefix = "Erro de IO: "; break;
        case Kind::NotFound: prefix = "Dados não encontrados: "; break;
        case Kind::InvalidOperation: prefix = "Operação inválida: "; break;
        case Kind::Validation: prefix = "Erro de validação: "; break;
        case Kind::Message: prefix = ""; break;
    }
    std::string out = prefix;
    out += text_;
    return out;
}

}  // namespace delva
