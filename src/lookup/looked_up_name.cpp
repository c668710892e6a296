#include "lookup/looked_up_name.h"

#include "text/codepage.h"
#include "text/idna.h"

namespace tessaly {

NameForms NameForms::of(std::string_view gbk) {
    NameForms forms;
    forms.gbk = Text(gbk);
    forms.utf8 = gbkToUtf8(gbk);
    forms.aLabels = utf8ToALabels(forms.utf8);
    if (forms.aLabels) {
        forms.inLine = *forms.aLabels;
    } else {
        forms.inLine = gbk.substr(0, 200);
        for (char& c : forms.inLine) {
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
                c = '?';
            }
        }
    }
    return forms;
}

}  // namespace tessaly
