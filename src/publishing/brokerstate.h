#pragma once

// Where publishing stands, for the status bar.
enum class BrokerState {
    Off,        // no broker set, or the topic prefix cannot be published to
    Connecting, // waiting for the broker's answer
    Connected,  // values go out as they come
    Retrying,   // the broker is away or refused; values wait for the next attempt
};
