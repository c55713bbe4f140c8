/*
 * Keeps the request's own copy of its body and its reference to the response target.
 */
#include "network/HttpRequest.h"

namespace mica::network {

HttpRequest::~HttpRequest()
{
    if (m_target)
        m_target->release();
}

void HttpRequest::setRequestData(const char* buffer, size_t length)
{
    if (buffer && length > 0)
        m_requestData.assign(buffer, buffer + length);
    else
        m_requestData.clear();
}

void HttpRequest::setResponseCallback(Ref* target, SEL_HttpResponse selector)
{
    // Retained before the old target is released, so passing the current target again cannot
    // destroy it.
    if (target)
        target->retain();
    if (m_target)
        m_target->release();
    m_target = target;
    m_selector = selector;
}

} // namespace mica::network
