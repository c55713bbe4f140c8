/*
 * Parses a whole XML text into a tinyxml2 tree, then replays the tree as start, text and end
 * calls. The walk's visitor calls back into the SAXParser, which passes each event to its
 * delegator and gives itself as the context. Names, values and texts point into the tree, which
 * dies when parse returns, so a delegator must copy what it keeps.
 */
#include "core/files/SAXParser.h"

#include <cstring>
#include <vector>

#include "core/base/Log.h"
#include "core/files/FileUtils.h"

namespace mica {

bool SAXParser::init(const char* /*encoding*/)
{
    return true;
}

bool SAXParser::parse(const char* xmlData, size_t dataLength)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // A text can parse without error and still hold no element, such as a lone comment, so the
    // root is tested separately.
    if (!xmlData || document.Parse(xmlData, dataLength) != tinyxml2::XML_SUCCESS || !document.RootElement()) {
        log("SAXParser: malformed XML (%s)", !xmlData                 ? "no data"
                                             : document.Error()       ? document.ErrorName()
                                                                      : "no root element");
        return false;
    }
    XmlSaxHander handler(this);
    return document.Accept(&handler);
}

bool SAXParser::parse(const std::string& filename)
{
    Data data = FileUtils::getInstance()->getDataFromFile(filename);
    if (data.isNull())
        return false;
    return parse(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

void SAXParser::startElement(void* context, const char* name, const char** attributes)
{
    if (m_delegator)
        m_delegator->startElement(context, name, attributes);
}

void SAXParser::endElement(void* context, const char* name)
{
    if (m_delegator)
        m_delegator->endElement(context, name);
}

void SAXParser::textHandler(void* context, const char* text, int length)
{
    if (m_delegator)
        m_delegator->textHandler(context, text, length);
}

bool XmlSaxHander::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* firstAttribute)
{
    // An element with x=1 and y=2 gives x, 1, y, 2, null; one without attributes gives just the
    // null. The array lives only for this call.
    std::vector<const char*> attributes;
    for (const tinyxml2::XMLAttribute* a = firstAttribute; a; a = a->Next()) {
        attributes.push_back(a->Name());
        attributes.push_back(a->Value());
    }
    attributes.push_back(nullptr);
    m_parser->startElement(m_parser, element.Value(), attributes.data());
    return true;
}

bool XmlSaxHander::VisitExit(const tinyxml2::XMLElement& element)
{
    m_parser->endElement(m_parser, element.Value());
    return true;
}

bool XmlSaxHander::Visit(const tinyxml2::XMLText& text)
{
    // The length counts bytes, not characters: a two-byte UTF-8 letter counts as 2.
    m_parser->textHandler(m_parser, text.Value(), static_cast<int>(std::strlen(text.Value())));
    return true;
}

bool XmlSaxHander::Visit(const tinyxml2::XMLUnknown& /*unknown*/)
{
    return true;
}

} // namespace mica
