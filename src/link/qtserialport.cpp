#include "qtserialport.h"

#include "clock.h"
#include "devicelink.h"

#include <cerrno>
#include <QFile>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

QtSerialPort::QtSerialPort(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
    connect(&m_port, &QSerialPort::readyRead, &m_clock, &Clock::wake, Qt::QueuedConnection);
}

void QtSerialPort::setPortName(const QString &name)
{
    m_port.setPortName(name);
}

QString QtSerialPort::portName() const
{
    return m_port.portName();
}

void QtSerialPort::setBaudRate(std::int32_t baud)
{
    m_port.setBaudRate(baud);
}

std::int32_t QtSerialPort::baudRate() const
{
    return m_port.baudRate();
}

bool QtSerialPort::open()
{
    if (m_port.isOpen())
        return true;
    m_error.clear();
    m_accessDenied = false;
#ifdef Q_OS_LINUX
    // QSerialPort says "permission" alike for a port another program holds and for one the
    // user may not use; an open of our own tells them apart, and tells whether another program
    // holds the port exclusively, which does not stop the superuser from opening it.
    const QString name = m_port.portName();
    const QString path = name.startsWith(u'/') || name.startsWith(QLatin1String("./")) ||
                                 name.startsWith(QLatin1String("../"))
                             ? name
                             : QStringLiteral("/dev/") + name;
    const int look =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (look < 0) {
        failOpen(errno);
        return false;
    }
    int exclusive = 0;
    const bool held = ::ioctl(look, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    const bool opened = !held && m_port.open(QIODevice::ReadWrite);
    // Closed only now, so that it is not the last close, which would drop the modem lines.
    ::close(look);
    if (opened)
        return true;
    // The port let us open it a moment ago: a refusal now is another program's lock.
    if (held || m_port.error() == QSerialPort::PermissionError)
        failOpen(EBUSY);
    else if (m_port.error() == QSerialPort::DeviceNotFoundError)
        failOpen(ENOENT);
    else
        m_error = m_port.errorString();
#else
    if (m_port.open(QIODevice::ReadWrite))
        return true;
    m_accessDenied = m_port.error() == QSerialPort::PermissionError;
    m_error = m_port.errorString();
#endif
    return false;
}

#ifdef Q_OS_LINUX
void QtSerialPort::failOpen(int errorNumber)
{
    const OpenError error = openError(m_port.portName(), errorNumber, ::geteuid() == 0);
    m_error = error.text;
    m_accessDenied = error.accessDenied;
}
#endif

QtSerialPort::OpenError QtSerialPort::openError(const QString &portName, int errorNumber,
                                                bool superUser)
{
    switch (errorNumber) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return {tr("%1. Choose the port in Tools > USB connection settings.")
                    .arg(qt_error_string(errorNumber)),
                false};
    case EBUSY:
        return {tr("%1 is in use by another program.").arg(portName), false};
    case EACCES:
    case EPERM:
        return {qt_error_string(errorNumber), !superUser};
    default:
        return {qt_error_string(errorNumber), false};
    }
}

void QtSerialPort::close()
{
    m_port.close();
}

bool QtSerialPort::isOpen() const
{
    return m_port.isOpen();
}

QString QtSerialPort::errorString() const
{
    return m_error;
}

bool QtSerialPort::accessDenied() const
{
    return m_accessDenied;
}

void QtSerialPort::writeByte(std::uint8_t byte)
{
    const char c = char(byte);
    m_port.write(&c, 1);
    m_port.flush();
}

void QtSerialPort::writeBytes(const QByteArray &bytes)
{
    qsizetype written = 0;
#ifdef Q_OS_LINUX
    // QSerialPort queues what it is given and finishes the write from the event loop, which
    // wakes it twice more per frame; a frame fits the driver's buffer, so it goes to the port
    // at once. What the port does not take, or an error, goes the usual way.
    if (m_port.isOpen() && m_port.bytesToWrite() == 0) {
        const ssize_t taken =
            ::write(int(m_port.handle()), bytes.constData(), std::size_t(bytes.size()));
        written = taken > 0 ? qsizetype(taken) : 0;
    }
#endif
    if (written == bytes.size())
        return;
    m_port.write(bytes.constData() + written, bytes.size() - written);
    m_port.flush();
}

void QtSerialPort::writeText(const QString &text)
{
    for (const QChar ch : text)
        writeByte(std::uint8_t(ch.unicode() & 0xFF));
}

QByteArray QtSerialPort::readAll()
{
    return m_port.isOpen() ? m_port.readAll() : QByteArray();
}

void QtSerialPort::onError(QSerialPort::SerialPortError error)
{
    // A device that vanished (unplugged, or the far end of a pseudo-terminal closed) keeps
    // raising errors while the port stays open; close it so the program sees it is gone.
    if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) &&
        m_port.isOpen()) {
        qCWarning(lcLink) << "serial port" << m_port.portName() << "lost:" << m_port.errorString();
        m_error = m_port.errorString();
        m_port.close();
        reportLost();
        QMetaObject::invokeMethod(&m_clock, &Clock::wake, Qt::QueuedConnection);
    }
}
