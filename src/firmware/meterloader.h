#pragma once

#include "loaderdialogue.h"

// An upload to the meter's page loader on the meter's own port. A Modbus write of 0 to
// register 1000 makes the meter leave its program for the loader, which greets with "?????"
// and tells its page size (after "&") when asked with "u" and "i". After "w" it asks for each
// page with "+"; a page goes as the marker byte 0xFF and 128 bytes.
class MeterLoaderDialogue final : public LoaderDialogue
{
public:
    static constexpr int PageSize = 128;
    // The progress counts the image in rows of this many bytes, eight to a page.
    static constexpr int RowSize = 16;

    MeterLoaderDialogue(const QByteArray &image, std::uint8_t slave);

    LoaderStep start() override;
    void abandon(const QString &reason) override;

    int pageCount() const { return int(m_pages.size() / PageSize); }

private:
    enum class Stage {
        Switching,
        Greeting,
        Unlocking,
        Asking,
        StartingWrite,
        AwaitingPlus,
        Marked,
    };

    LoaderStep proceed() override;
    LoaderStep checkGreeting();
    LoaderStep checkPageSize();
    LoaderStep startWrite();
    void startPlusWait();
    // `waited`: how much of the wait for "+" has passed since the last check.
    LoaderStep checkPlus(std::uint32_t waited);
    LoaderStep sendPage();
    void fail(const QString &reason);

    QByteArray m_pages;
    std::uint8_t m_slave;
    int m_rows;
    Stage m_stage = Stage::Switching;
    QString m_failure;
    int m_page = 0;
    std::uint32_t m_plusWaitLeftMs = 0;
};
