#pragma once

#include <tinyxml2.h>

#include <cstddef>
#include <string>

namespace mica {

/// Receives the events of a SAXParser. Names and texts are zero-terminated UTF-8; `attributes`
/// is name, value, name, value, ..., then a null entry.
class SAXDelegator {
public:
    virtual ~SAXDelegator() = default;
    virtual void startElement(void* context, const char* name, const char** attributes) = 0;
    virtual void endElement(void* context, const char* name) = 0;
    virtual void textHandler(void* context, const char* text, int length) = 0;
};

/**
 * @brief Event-style XML reading over a tinyxml2 document.
 *
 * The delegator is not owned and must outlive the parse. Malformed XML is refused whole: parse
 * returns false with one log line and the delegator sees nothing.
 */
class SAXParser {
public:
    SAXParser() = default;

    bool init(const char* encoding);
    void setDelegator(SAXDelegator* delegator) { m_delegator = delegator; }

    /// Parses and reports; true once the document was walked, false for malformed XML.
    bool parse(const char* xmlData, size_t dataLength);
    /// Reads the file through FileUtils (search paths, packed bundle, container); false when the
    /// read is empty.
    bool parse(const std::string& filename);

    // Called by the document walk.
    void startElement(void* context, const char* name, const char** attributes);
    void endElement(void* context, const char* name);
    void textHandler(void* context, const char* text, int length);

private:
    SAXDelegator* m_delegator{nullptr};
};

/// Walks a tinyxml2 document and turns elements and text into SAXParser calls.
class XmlSaxHander : public tinyxml2::XMLVisitor {
public:
    explicit XmlSaxHander(SAXParser* parser) : m_parser(parser) {}

    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* firstAttribute) override;
    bool VisitExit(const tinyxml2::XMLElement& element) override;
    bool Visit(const tinyxml2::XMLText& text) override;
    bool Visit(const tinyxml2::XMLUnknown& unknown) override;

private:
    SAXParser* m_parser{nullptr};
};

} // namespace mica
