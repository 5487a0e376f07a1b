/*
 * Keeps one process-wide set of turns, built on first use.
 */
#include "AnswerTurns.h"

namespace Platform {

TransferSlots& answerTurns()
{
    static TransferSlots turns(kAnswersAtOnce);
    return turns;
}

}  // namespace Platform
