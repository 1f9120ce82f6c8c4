#include "frmDLTest.h"

frmDLTest::frmDLTest(const AppConfig &config, QWidget *parent) : QWidget(parent), m_config(config)
{
}

frmDLTest::~frmDLTest() = default;

void frmDLTest::AddLog(const QString &) {}
void frmDLTest::setStatus(const QString &) {}
void frmDLTest::ClearNotes() {}
void frmDLTest::ShowNotes(const QString &) {}
