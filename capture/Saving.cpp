#include "app/Form1.h"

#include "app/StatusTexts.h"

namespace Tervane {

void Form1::button1_Click()
{
    if (StelleInEmpfangsDatenPuffer == 0) {
        showStatus(StatusText::NothingCaptured);
        return;
    }
}

} // namespace Tervane
