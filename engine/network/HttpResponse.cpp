/*
 * Holds a reference to the request for as long as the response lives.
 */
#include "network/HttpResponse.h"

namespace mica::network {

HttpResponse::HttpResponse(HttpRequest* request)
    : m_request(request)
{
    if (m_request)
        m_request->retain();
}

HttpResponse::~HttpResponse()
{
    if (m_request)
        m_request->release();
}

} // namespace mica::network
