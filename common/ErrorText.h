// German reasons for failed file operations. The C library and Qt describe
// an errno value in English whatever the user's language; the program's
// messages are German through and through, so they name the reason in
// German where it is a common one and leave it out otherwise.
#pragma once

#include <QString>

class QFileDevice;

namespace vadaru {

// The reason for an errno value, or an empty text for one without a German
// reason.
QString errnoReason(int error);

// The reason why the last operation on `file` failed, recognised from the
// error string Qt made of the errno value; empty when there is none.
QString fileErrorReason(const QFileDevice& file);

// "message: Reason." with a reason, "message." without one.
QString withReason(const QString& message, const QString& reason);

} // namespace vadaru
