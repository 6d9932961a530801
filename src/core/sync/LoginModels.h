#pragma once

#include "core/util/Json.h"

#include <QString>
#include <optional>

// The body of a login request.
struct LoginRequest {
    QString email;
    QString password;
    QString serverUrl;

    // "email", "password", "serverUrl" in that order.
    OrderedJson toJson() const;
};

// The account that a login answers with.
struct User {
    QString email;
    qint64 id = 0;
    std::optional<QString> name;
    QString repositoryId; // the user's file repository on the server, part of every sync URL

    OrderedJson toJson() const;
    // Throws NimbrelError naming the key when a required key is missing or of another type.
    static User fromJson(const OrderedJson &json);
};

// The reply of a successful login.
struct LoginResponse {
    QString token;
    User user;

    OrderedJson toJson() const;
    // Throws NimbrelError naming the key when a required key is missing or of another type.
    static LoginResponse fromJson(const OrderedJson &json);
};
