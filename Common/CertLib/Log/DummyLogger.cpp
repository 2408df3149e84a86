#include "Common/CertLib/Log/DummyLogger.h"

LogSink DummyLogger::GetSink() {
    return [](int, const wchar_t*) {};
}

DummyLogger* SharedDummyLogger() {
    static DummyLogger shared;
    return &shared;
}
