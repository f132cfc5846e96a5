#include "svg/xml/document.h"

#include "svg/xml/document_store.h"

namespace morvelant::core::svg {

Document::Document() : store_(std::make_unique<Store>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

const Attribute* Node::attribute(std::string_view name) const {
    for (const Attribute& a : attributes) {
        if (a.local_name == name && a.namespace_uri.empty()) {
            return &a;
        }
    }
    return nullptr;
}

std::optional<std::string_view> Node::id() const {
    if (const Attribute* a = attribute("id")) {
        return std::string_view(a->value);
    }
    return std::nullopt;
}

}  // namespace morvelant::core::svg
