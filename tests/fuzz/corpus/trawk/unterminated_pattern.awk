$0 ~ /abc
