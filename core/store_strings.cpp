#include "core/store_strings.h"

namespace {

void share(MsgText& field) {
    if (!field.empty()) field = storeText(field);
}

}  // namespace

void shareRepeatedFields(Msg& m) {
    for (MsgText* f : {&m.cid, &m.name, &m.kind, &m.conv, &m.time, &m.quoteName, &m.groupName,
                       &m.groupOwner, &m.groupId})
        share(*f);
}
