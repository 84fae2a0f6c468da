#pragma once

#include "wire.h"

class ZvTelecom;

// Carries out every message of an arriving block, in order, one handler per kind. Each step of a
// handler stands alone: a field the block did not hold makes the steps that need it do nothing.
class Dispatcher
{
public:
    explicit Dispatcher(ZvTelecom &telecom);

    void handle(const Wire::ScannedBlock &block);

private:
    void handle(const Wire::ScannedBlock &block, const Wire::Message &message);

    ZvTelecom &m_telecom;
};
