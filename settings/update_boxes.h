// The update check's result on screen: a warning, an information box, or
// the offer of a newer version with "去下载" and "稍后".
#pragma once

struct UpdateResult;
class QWidget;

void showUpdateResult(QWidget* owner, const UpdateResult& result);
