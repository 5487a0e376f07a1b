/*
 * Stores the address and signals real changes only, so equal text stays silent.
 */
#include "LoginEmailInputModel.h"

namespace Zarn {

void LoginEmailInputModel::setEmail(const QString& text)
{
    if (text == email_) return;
    email_ = text;
    emit emailChanged(email_);
}

}  // namespace Zarn

#include "moc_LoginEmailInputModel.cpp"
