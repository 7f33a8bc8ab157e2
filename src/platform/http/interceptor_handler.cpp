/*
 * Records what a hook decided, to be read after the hook returns. The four deciding calls go
 * through decide(), where the first wins; a later one is logged and its answer or failure dropped.
 */
#include "platform/http/interceptor_handler.h"

#include <QtDebug>

bool InterceptorHandler::decide(Decision decision)
{
    if (m_decided) {
        qWarning("InterceptorHandler: a hook decided twice; the first decision stands");
        return false;
    }
    m_decided = true;
    m_decision = decision;
    return true;
}

void InterceptorHandler::next()
{
    decide(Decision::Next);
}

void InterceptorHandler::resolve(HttpResponse response)
{
    if (decide(Decision::Resolve))
        m_response = std::move(response);
}

void InterceptorHandler::reject(HttpFailure failure)
{
    if (decide(Decision::Reject))
        m_failure = std::move(failure);
}

void InterceptorHandler::abandon()
{
    decide(Decision::Abandon);
}

HttpResponse InterceptorHandler::takeResponse()
{
    // Call only when decision() is Resolve: the optional is dereferenced unchecked, and its
    // content is moved out.
    return std::move(*m_response);
}

HttpFailure InterceptorHandler::takeFailure()
{
    return std::move(*m_failure);
}
