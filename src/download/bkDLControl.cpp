#include "bkDLControl.h"

bkDLControl::bkDLControl(QWidget *parent) : QWidget(parent) {}

bkDLControl::~bkDLControl() = default;

void bkDLControl::StartDownload() {}

void bkDLControl::CancelDownload() {}
