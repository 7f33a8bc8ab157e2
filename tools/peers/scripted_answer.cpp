/*
 * Shorthands that set a few fields of a ScriptedAnswer and leave the rest at their defaults; json
 * relies on the default content type.
 */
#include "peers/scripted_answer.h"

ScriptedAnswer ScriptedAnswer::json(const QByteArray& body, int status)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

ScriptedAnswer ScriptedAnswer::text(const QByteArray& body, int status,
                                    const QByteArray& contentType)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.contentType = contentType;
    answer.body = body;
    return answer;
}

// The body stays empty, so StallBody and Drip need one set afterwards.
ScriptedAnswer ScriptedAnswer::misbehave(Behaviour behaviour)
{
    ScriptedAnswer answer;
    answer.behaviour = behaviour;
    return answer;
}
