<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>ClientCause</name>
    <message>
        <source>中转服务器上的外网端口已被占用，请稍后重试或联系我司更换端口。</source>
        <translation>The public port is already in use on the relay server. Try again later or contact us to change the port.</translation>
    </message>
    <message>
        <source>中转服务器不允许使用此外网端口，请联系我司确认映射的端口。</source>
        <translation>The relay server does not allow this public port. Contact us to check the mapping&apos;s port.</translation>
    </message>
    <message>
        <source>此外网网址已被另一条映射使用，请联系我司确认映射的网址。</source>
        <translation>This public address is already used by another mapping. Contact us to check the mapping&apos;s address.</translation>
    </message>
    <message>
        <source>中转服务器拒绝了隧道的令牌，请重新登录；仍然失败请联系我司。</source>
        <translation>The relay server refused the tunnel&apos;s token. Sign in again; if it still fails, contact us.</translation>
    </message>
    <message>
        <source>本机时间与中转服务器相差太大，请校正电脑的日期和时间后重新登录。</source>
        <translation>This computer&apos;s clock differs too much from the relay server&apos;s. Correct the date and time, then sign in again.</translation>
    </message>
    <message>
        <source>中转服务器拒绝连接（服务器未运行或端口被防火墙拦截），请检查网络或稍后重试。</source>
        <translation>The relay server refused the connection (it is not running or a firewall blocks the port). Check the network or try again later.</translation>
    </message>
    <message>
        <source>连接中转服务器超时，请检查网络、防火墙或代理设置。</source>
        <translation>Connecting to the relay server timed out. Check the network, the firewall or the proxy settings.</translation>
    </message>
    <message>
        <source>找不到中转服务器的地址（域名解析失败），请检查网络和 DNS 设置。</source>
        <translation>The relay server&apos;s address cannot be found (the name did not resolve). Check the network and the DNS settings.</translation>
    </message>
    <message>
        <source>本地服务没有响应，请确认内网地址和端口正确、本地服务已启动且未被防火墙拦截。</source>
        <translation>The local service does not answer. Check that the local address and port are right, the service is running and no firewall blocks it.</translation>
    </message>
    <message>
        <source>隧道客户端文件刚写入就不见了，可能被杀毒软件删除。请在杀毒软件中恢复该文件，并把本程序的目录加入信任列表（白名单），然后重新登录。</source>
        <translation>The tunnel client file disappeared right after it was written; an antivirus program may have removed it. Restore the file in the antivirus program, add this program&apos;s folder to its trusted list (allow list), then sign in again.</translation>
    </message>
    <message>
        <source>隧道客户端文件无法运行，可能被杀毒软件拦截。请在杀毒软件中把本程序的目录加入信任列表（白名单），然后重新登录。</source>
        <translation>The tunnel client file cannot run; an antivirus program may be blocking it. Add this program&apos;s folder to the antivirus program&apos;s trusted list (allow list), then sign in again.</translation>
    </message>
</context>
<context>
    <name>Diagnostics</name>
    <message>
        <source>没有 quillond 的登录记录</source>
        <translation>no sign-in of quillond recorded</translation>
    </message>
    <message>
        <source>quillond 的状态行见其输出或服务日志（journalctl）。</source>
        <translation>quillond&apos;s status lines are in its output or the service log (journalctl).</translation>
    </message>
</context>
<context>
    <name>DialogParts</name>
    <message>
        <source>修改失败！请检查数据是否正确！<byte value="xd"/><byte value="xd"/></source>
        <translation>The change failed! Check that the data are right!<byte value="xd"/><byte value="xd"/></translation>
    </message>
</context>
<context>
    <name>TfrmLog</name>
    <message>
        <source>复制诊断信息</source>
        <translation>Copy diagnostics</translation>
    </message>
    <message>
        <source>保存日志…</source>
        <translation>Save log…</translation>
    </message>
    <message>
        <source>保存日志</source>
        <translation>Save log</translation>
    </message>
    <message>
        <source>文本文件 (*.txt)</source>
        <translation>Text files (*.txt)</translation>
    </message>
    <message>
        <source>无法保存日志: %1</source>
        <translation>Unable to save the log: %1</translation>
    </message>
</context>
<context>
    <name>TrayState</name>
    <message>
        <source>%1/%2 条映射已连通</source>
        <translation>%1/%2 mappings up</translation>
    </message>
    <message>
        <source>隧道已连接，</source>
        <translation>Tunnel up, </translation>
    </message>
    <message>
        <source>隧道部分连通，</source>
        <translation>Tunnel partly up, </translation>
    </message>
    <message>
        <source>正在恢复隧道…</source>
        <translation>Restoring the tunnel…</translation>
    </message>
    <message>
        <source>隧道未连接</source>
        <translation>Tunnel down</translation>
    </message>
</context>
<context>
    <name>TunnelEngine</name>
    <message>
        <source>映射 %1: %2</source>
        <translation>Mapping %1: %2</translation>
    </message>
</context>
<context>
    <name>quillon::TfrmLogin</name>
    <message>
        <source>登录Quillon</source>
        <translation>Sign in to Quillon</translation>
    </message>
    <message>
        <source>帐号:</source>
        <translation>Account:</translation>
    </message>
    <message>
        <source>密码:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>自动登录</source>
        <translation>Sign in automatically</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>登录后再进入此界面才能修改密码</source>
        <translation>Sign in first, then open this window again to change the password</translation>
    </message>
    <message>
        <source>请输入登录帐号！</source>
        <translation>Please enter the account!</translation>
    </message>
    <message>
        <source>请输入登录密码！</source>
        <translation>Please enter the password!</translation>
    </message>
    <message>
        <source>无法连接NAT服务！</source>
        <translation>Unable to reach the NAT service!</translation>
    </message>
    <message>
        <source>登录后再进入此界面才能修改密码！</source>
        <translation>Sign in first, then open this window again to change the password!</translation>
    </message>
</context>
<context>
    <name>quillon::TfrmMainClient</name>
    <message>
        <source>Quillon内网穿透工具 - 联系客服试用QQ:</source>
        <translation>Quillon port mapping - free trial, contact support on QQ:</translation>
    </message>
    <message>
        <source>请登录...</source>
        <translation>Please sign in...</translation>
    </message>
    <message>
        <source>升级</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>有新版本，点击升级</source>
        <translation>A new version is out, click to upgrade</translation>
    </message>
    <message>
        <source>有新版本可以升级哦 [点击升级]</source>
        <translation>A new version is available [click to upgrade]</translation>
    </message>
    <message>
        <source>头像</source>
        <translation>Avatar</translation>
    </message>
    <message>
        <source>托盘</source>
        <translation>Tray</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>最小化到托盘</source>
        <translation>Minimize to the tray</translation>
    </message>
    <message>
        <source>关于本软件</source>
        <translation>About this program</translation>
    </message>
    <message>
        <source>退出并关闭软件</source>
        <translation>Exit and close the program</translation>
    </message>
    <message>
        <source>Quillon内网穿透工具...连你所需</source>
        <translation>Quillon port mapping... reach what you need</translation>
    </message>
    <message>
        <source>登录状态</source>
        <translation>Sign-in state</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>用户: </source>
        <translation>User: </translation>
    </message>
    <message>
        <source>点击登录</source>
        <translation>Click to sign in</translation>
    </message>
    <message>
        <source>yyyy年MM月dd日</source>
        <translation>yyyy-MM-dd</translation>
    </message>
    <message>
        <source>您确定要退出 [Quillon] 吗？</source>
        <translation>Do you really want to exit [Quillon]?</translation>
    </message>
    <message>
        <source>注意: 关闭本软件后，所有已建立的隧道/映射将失效！</source>
        <translation>Note: once the program is closed, every tunnel and mapping it set up stops working!</translation>
    </message>
    <message>
        <source>正在重新建立映射...</source>
        <translation>Setting up the mappings again...</translation>
    </message>
    <message>
        <source>复制外网地址</source>
        <translation>Copy public address</translation>
    </message>
    <message>
        <source>复制外网地址（MS SQL SERVER）</source>
        <translation>Copy public address (MS SQL SERVER)</translation>
    </message>
    <message>
        <source>修改内网映射</source>
        <translation>Change local mapping</translation>
    </message>
    <message>
        <source>隧道客户端意外退出。</source>
        <translation>The tunnel client ended unexpectedly.</translation>
    </message>
    <message>
        <source>隧道客户端意外退出，%1 秒后重新连接。</source>
        <translation>The tunnel client ended unexpectedly; reconnecting in %1 s.</translation>
    </message>
    <message>
        <source>无法连接服务器，%1 秒后重新连接。</source>
        <translation>Unable to reach the server; reconnecting in %1 s.</translation>
    </message>
    <message>
        <source>映射失败: </source>
        <translation>Mappings failed: </translation>
    </message>
</context>
</TS>
