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
        <source>隧道客户端文件被安全软件拦截（删除、清空、改动或禁止运行）。请在安全软件中允许该文件，并把本程序的文件夹加入排除项。</source>
        <translation>Security software blocked the tunnel client file (deleted, emptied, changed it or refused to run it). Allow the file in the security software and add this program&apos;s folder to its exclusions.</translation>
    </message>
    <message>
        <source>隧道客户端文件 %1 被安全软件拦截（删除、清空、改动或禁止运行）。请在安全软件中允许该文件（Windows 安全中心 → 病毒和威胁防护 → 保护历史记录 → 允许），并把文件夹 %2 加入排除项。</source>
        <translation>Security software blocked the tunnel client file %1 (deleted, emptied, changed it or refused to run it). Allow the file in the security software (Windows Security → Virus &amp; threat protection → Protection history → Allow) and add the folder %2 to its exclusions.</translation>
    </message>
</context>
<context>
    <name>ConsoleTunnelView</name>
    <message>
        <source>未登录</source>
        <translation>Not signed in</translation>
    </message>
    <message>
        <source>未登录，隧道未运行。</source>
        <translation>Not signed in; the tunnel is not running.</translation>
    </message>
    <message>
        <source>中转服务器 %1 无法连接</source>
        <translation>The relay server %1 cannot be reached</translation>
    </message>
</context>
<context>
    <name>DaemonLogin</name>
    <message>
        <source>请输入登录帐号！</source>
        <translation>Please enter the account!</translation>
    </message>
    <message>
        <source>请输入登录密码！</source>
        <translation>Please enter the password!</translation>
    </message>
</context>
<context>
    <name>DaemonRun</name>
    <message>
        <source>隧道已恢复: 所有映射均已连通。</source>
        <translation>Tunnel restored: every mapping is up.</translation>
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
    <message>
        <source>（代理 %1:%2）</source>
        <translation> (proxy %1:%2)</translation>
    </message>
    <message>
        <source>（设置无法使用）</source>
        <translation>(settings unusable)</translation>
    </message>
    <message>
        <source>NAT 数据服务: </source>
        <translation>NAT data service: </translation>
    </message>
    <message>
        <source>控制服务: </source>
        <translation>Control service: </translation>
    </message>
    <message>
        <source>平台服务: </source>
        <translation>Platform service: </translation>
    </message>
    <message>
        <source>公网地址查询: </source>
        <translation>Public address lookup: </translation>
    </message>
    <message>
        <source>网络检测: </source>
        <translation>Network check: </translation>
    </message>
    <message>
        <source>Quillon 诊断信息</source>
        <translation>Quillon diagnostics</translation>
    </message>
    <message>
        <source>版本: </source>
        <translation>Version: </translation>
    </message>
    <message>
        <source>系统: </source>
        <translation>System: </translation>
    </message>
    <message>
        <source>隧道: </source>
        <translation>Tunnel: </translation>
    </message>
    <message>
        <source>映射 (%1 条):</source>
        <translation>Mappings (%1):</translation>
    </message>
    <message>
        <source>服务地址:</source>
        <translation>Service addresses:</translation>
    </message>
    <message>
        <source>最近 %1 条状态:</source>
        <translation>Last %1 status lines:</translation>
    </message>
    <message>
        <source>（已隐藏已知的密码、令牌和机器标识；少于 4 个字符的密码只在作为完整的值出现时隐藏，例如 password=… 或 用户:密码@，其他位置可能仍然可见。）</source>
        <translation>(Known passwords, tokens and machine identifiers are hidden; passwords shorter than 4 characters are hidden only where they stand as a whole value, such as password=… or user:password@, and may still show elsewhere.)</translation>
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
    <name>MappingStateMark</name>
    <message>
        <source>中转服务器已接受此映射（不表示本地服务可以访问）</source>
        <translation>The relay server accepted this mapping (this does not mean the local service can be reached)</translation>
    </message>
    <message>
        <source>映射失败</source>
        <translation>Mapping failed</translation>
    </message>
    <message>
        <source>等待隧道客户端</source>
        <translation>Waiting for the tunnel client</translation>
    </message>
</context>
<context>
    <name>SessionOperations</name>
    <message>
        <source>网络不通！请检查！</source>
        <translation>The network is down! Please check it!</translation>
    </message>
    <message>
        <source>网络访问异常！请稍后再试！</source>
        <translation>Network error! Please try again later!</translation>
    </message>
</context>
<context>
    <name>StartChecks</name>
    <message>
        <source>quillond 正在运行，隧道已由它维护。请先停止 quillond（systemctl --user stop quillond）再打开 Quillon。</source>
        <translation>quillond is running and keeps the tunnel. Stop quillond first (systemctl --user stop quillond), then open Quillon.</translation>
    </message>
    <message>
        <source>Quillon 系统服务正在运行，本机的隧道已由它维护。如需在此登录，请先由管理员停止它（%1）再打开 Quillon。</source>
        <translation>The Quillon system service is running and keeps this computer&apos;s tunnel. To sign in here, have an administrator stop it first (%1), then open Quillon.</translation>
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
    <name>TrayNotices</name>
    <message>
        <source>Quillon 仍在托盘中运行，隧道保持连接。单击托盘图标可重新打开窗口。</source>
        <translation>Quillon is still running in the tray and the tunnel stays up. Click the tray icon to open the window again.</translation>
    </message>
    <message>
        <source>隧道已恢复，所有映射正常。</source>
        <translation>Tunnel restored, every mapping works.</translation>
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
    <message>
        <source>隧道未启动: 服务返回的 %1 含有回车、换行或空字符，不能写入隧道配置。</source>
        <translation>The tunnel did not start: the %1 sent by the service holds a line break or a null character and cannot go into the tunnel configuration.</translation>
    </message>
</context>
<context>
    <name>TunnelTextView</name>
    <message>
        <source>请联系我司获取映射端口: </source>
        <translation>Call us for ports: </translation>
    </message>
    <message>
        <source>已登录</source>
        <translation>Signed in</translation>
    </message>
    <message>
        <source>用户: </source>
        <translation>User: </translation>
    </message>
    <message>
        <source>已成功建立隧道(映射): %1 条</source>
        <translation>Tunnel up, mappings: %1</translation>
    </message>
    <message>
        <source>未登录</source>
        <translation>Not signed in</translation>
    </message>
    <message>
        <source>请点击右上角登录...</source>
        <translation>Please sign in at the top right...</translation>
    </message>
    <message>
        <source>请登录...</source>
        <translation>Please sign in...</translation>
    </message>
    <message>
        <source>点击登录</source>
        <translation>Click to sign in</translation>
    </message>
    <message>
        <source>正在自动登录...</source>
        <translation>Signing in automatically...</translation>
    </message>
    <message>
        <source>正在重新连接...</source>
        <translation>Reconnecting...</translation>
    </message>
    <message>
        <source>网络不可用或服务器无响应，%1 秒后重试</source>
        <translation>No network or no answer from the server; retrying in %1 s</translation>
    </message>
    <message>
        <source>无法连接中转服务器，%1 秒后重试</source>
        <translation>Unable to reach the relay server; retrying in %1 s</translation>
    </message>
    <message>
        <source>代理服务器拒绝连接中转服务器，%1 秒后重试</source>
        <translation>The proxy server refused to connect to the relay server; retrying in %1 s</translation>
    </message>
    <message>
        <source>隧道客户端已退出，%1 秒后重新启动</source>
        <translation>The tunnel client ended; restarting it in %1 s</translation>
    </message>
    <message>
        <source>无法获取NAT数据！</source>
        <translation>Unable to get the mapping data!</translation>
    </message>
    <message>
        <source>无法连接NAT服务！</source>
        <translation>Unable to reach the NAT service!</translation>
    </message>
    <message>
        <source>无法自动登录：没有保存的密码，请点击右上角登录。</source>
        <translation>Cannot sign in automatically: no password is saved. Please sign in at the top right.</translation>
    </message>
    <message>
        <source>无法自动登录：系统的密码存储无法访问，读不到保存的密码，请点击右上角登录。</source>
        <translation>Cannot sign in automatically: the system&apos;s password store cannot be reached, so the saved password cannot be read. Please sign in at the top right.</translation>
    </message>
    <message>
        <source>隧道客户端文件被安全软件拦截，%1 秒后重新写入并启动</source>
        <translation>Security software blocked the tunnel client file; written again and started in %1 s</translation>
    </message>
</context>
<context>
    <name>UpdateFlow</name>
    <message>
        <source>无法连接网络！请重新尝试！</source>
        <translation>Unable to connect to the network! Please try again!</translation>
    </message>
    <message>
        <source>在线升级暂不可用！请稍后重新尝试！</source>
        <translation>Online upgrade is not available now! Please try again later!</translation>
    </message>
    <message>
        <source>即将进行在线自动升级，继续吗？</source>
        <translation>The program will now upgrade itself online. Continue?</translation>
    </message>
</context>
<context>
    <name>Upgrader</name>
    <message>
        <source>升级未完成，已安装的程序没有改动。</source>
        <translation> The upgrade did not finish; the installed program is unchanged.</translation>
    </message>
    <message>
        <source>未配置升级签名公钥，无法校验升级文件，已拒绝此次升级！</source>
        <translation>No release signing key is set up, so the upgrade files cannot be checked. The upgrade was refused!</translation>
    </message>
    <message>
        <source>无法连接升级服务器！请稍后重新尝试！</source>
        <translation>Unable to reach the upgrade server! Please try again later!</translation>
    </message>
    <message>
        <source>获取升级信息时连接中断！请稍后重新尝试！</source>
        <translation>The connection broke while getting the upgrade information! Please try again later!</translation>
    </message>
    <message>
        <source>找不到升级信息文件！请稍后重新尝试！</source>
        <translation>The upgrade information file was not found! Please try again later!</translation>
    </message>
    <message>
        <source>升级信息中的文件名不安全（%1），已拒绝此次升级！</source>
        <translation>The upgrade information names an unsafe file (%1). The upgrade was refused!</translation>
    </message>
    <message>
        <source>升级信息文件无效！请稍后重新尝试！</source>
        <translation>The upgrade information file is not valid! Please try again later!</translation>
    </message>
    <message>
        <source>升级信息文件的签名校验失败，已拒绝此次升级！</source>
        <translation>The signature of the upgrade information file does not match. The upgrade was refused!</translation>
    </message>
    <message>
        <source>当前已是最新版本，无需升级！</source>
        <translation>This is already the latest version; no upgrade is needed!</translation>
    </message>
    <message>
        <source>发现新版本（%1），是否立即下载并升级？</source>
        <translation>A new version (%1) is out. Download it and upgrade now?</translation>
    </message>
    <message>
        <source>无法写入升级文件 %1！</source>
        <translation>Unable to write the upgrade file %1!</translation>
    </message>
    <message>
        <source>升级已取消，已安装的程序没有改动。</source>
        <translation>The upgrade was cancelled; the installed program is unchanged.</translation>
    </message>
    <message>
        <source>升级文件 %1 不存在！</source>
        <translation>The upgrade file %1 does not exist!</translation>
    </message>
    <message>
        <source>升级文件 %1 校验失败！</source>
        <translation>The upgrade file %1 failed its check!</translation>
    </message>
    <message>
        <source>下载升级文件 %1 时连接中断！</source>
        <translation>The connection broke while downloading the upgrade file %1!</translation>
    </message>
    <message>
        <source>无法替换文件 %1！</source>
        <translation>Unable to replace the file %1!</translation>
    </message>
    <message>
        <source>升级已完成，但程序未能自动重新启动，请手动启动。</source>
        <translation>The upgrade is done, but the program could not restart by itself. Please start it yourself.</translation>
    </message>
</context>
<context>
    <name>quillon::MappingTableModel</name>
    <message>
        <source>映射名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>线路</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>外网地址</source>
        <translation>Public address</translation>
    </message>
    <message>
        <source>内网地址</source>
        <translation>Local IP</translation>
    </message>
    <message>
        <source>内网端口</source>
        <translation>Local port</translation>
    </message>
    <message>
        <source>二级域名</source>
        <translation>Subdomain</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Note</translation>
    </message>
</context>
<context>
    <name>quillon::TfrmAbout</name>
    <message>
        <source>关于Quillon</source>
        <translation>About Quillon</translation>
    </message>
    <message>
        <source>go.创建快捷方式</source>
        <translation>go.Shortcut</translation>
    </message>
    <message>
        <source>随系统自动启动</source>
        <translation>Autostart</translation>
    </message>
    <message>
        <source>托盘通知隧道状态</source>
        <translation>Tray notices of the tunnel</translation>
    </message>
    <message>
        <source>代理设置</source>
        <translation>Proxy settings</translation>
    </message>
    <message>
        <source>
    Quillon是一款基于内网穿透技术的端口映射工具，无需设置路由器，无需公网IP，也无需动态域名，即可让局域网内的电脑被外网访问，随时随地，不限线路。

    穿透成功率高达99%，适用于公司、工厂、小区宽带、出租屋、校园网、网吧、教育网等各种受限的网络环境。

    依托</source>
        <translation>
    Quillon is a port mapping tool built on NAT traversal: with no router settings, no public IP and no dynamic DNS, it lets the computers of a local network be reached from the internet, anywhere, at any time, over any line.

    It gets through in up to 99% of cases and suits offices, factories, shared broadband, rented homes, campus networks, internet cafés, education networks and other restricted networks.

    Backed by the cloud servers of </translation>
    </message>
    <message>
        <source>
电话: </source>
        <translation>
Phone: </translation>
    </message>
    <message>
        <source>
网站: </source>
        <translation>
Web site: </translation>
    </message>
    <message>
        <source>电话: </source>
        <translation>Phone: </translation>
    </message>
    <message>
        <source>  网站: </source>
        <translation>  Web site: </translation>
    </message>
    <message>
        <source>不能执行本次操作，可能是由于杀毒软件阻止或其他原因！</source>
        <translation>This could not be done; an antivirus program or something else may have blocked it!</translation>
    </message>
    <message>
        <source>您确定要创建桌面快捷方式吗？</source>
        <translation>Create a desktop shortcut?</translation>
    </message>
    <message>
        <source>遍布全国的云服务器，通过反向代理技术，实现多种协议的端口映射。

----------------------------------------
</source>
        <translation> across the country, it maps ports of many protocols through reverse proxying.

----------------------------------------
</translation>
    </message>
</context>
<context>
    <name>quillon::TfrmLog</name>
    <message>
        <source>日志</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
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
        <translation>Auto sign-in</translation>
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
        <source>登录后再进入此界面才能修改密码！</source>
        <translation>Sign in first, then open this window again to change the password!</translation>
    </message>
</context>
<context>
    <name>quillon::TfrmMainClient</name>
    <message>
        <source>Quillon内网穿透工具 - 联系客服试用QQ:</source>
        <translation>Quillon port mapping - free trial on QQ:</translation>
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
    <message>
        <source>系统服务: </source>
        <translation>System service: </translation>
    </message>
    <message>
        <source>本机的隧道由 Quillon 系统服务维护，无需在此登录</source>
        <translation>The Quillon system service keeps the tunnel of this computer; no sign-in is needed here</translation>
    </message>
    <message>
        <source>系统服务运行中</source>
        <translation>System service running</translation>
    </message>
    <message>
        <source>系统服务已停止</source>
        <translation>System service stopped</translation>
    </message>
    <message>
        <source>请重新打开 Quillon 以登录</source>
        <translation>Open Quillon again to sign in</translation>
    </message>
    <message>
        <source>无法读取系统服务的记录</source>
        <translation>The system service&apos;s record cannot be read</translation>
    </message>
    <message>
        <source>系统服务已建立隧道(映射): %1 条</source>
        <translation>System service tunnel (mappings): %1</translation>
    </message>
    <message>
        <source>系统服务的隧道未连通</source>
        <translation>The system service&apos;s tunnel is not connected</translation>
    </message>
    <message>
        <source>隧道客户端文件被安全软件拦截，%1 秒后重新写入并启动。</source>
        <translation>Security software blocked the tunnel client file; it is written again and started in %1 s.</translation>
    </message>
</context>
<context>
    <name>quillon::TfrmModifyLocal</name>
    <message>
        <source>修改映射</source>
        <translation>Change mapping</translation>
    </message>
    <message>
        <source>映射名称:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>内网地址:</source>
        <translation>Local IP:</translation>
    </message>
    <message>
        <source>内网端口:</source>
        <translation>Local port:</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>自定义域名:</source>
        <translation>Own domain:</translation>
    </message>
    <message>
        <source>提示：需将自定义域名CNAME解析到</source>
        <translation>Note: point a CNAME of your domain to</translation>
    </message>
    <message>
        <source>暂不可用</source>
        <translation>Not yet</translation>
    </message>
    <message>
        <source>[提示:需将自定义域名CNAME解析到 </source>
        <translation>[Note: point a CNAME of your domain to </translation>
    </message>
    <message>
        <source>映射名称设置有误(注意必须4字符以上)！</source>
        <translation>The mapping name is wrong (it needs at least 4 characters)!</translation>
    </message>
    <message>
        <source>内网地址设置有误！</source>
        <translation>The local address is wrong!</translation>
    </message>
    <message>
        <source>内网端口设置有误！</source>
        <translation>The local port is wrong!</translation>
    </message>
    <message>
        <source>请设置合适的内网端口(1~65535)！</source>
        <translation>Please set a local port from 1 to 65535!</translation>
    </message>
</context>
<context>
    <name>quillon::TfrmModifyUserPwd</name>
    <message>
        <source>修改登录密码</source>
        <translation>Change password</translation>
    </message>
    <message>
        <source>原密码:</source>
        <translation>Old password:</translation>
    </message>
    <message>
        <source>新密码:</source>
        <translation>New password:</translation>
    </message>
    <message>
        <source>再次输入新密码:</source>
        <translation>Confirm:</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>必须输入新密码(注意必须6字符以上)！</source>
        <translation>Enter the new password (at least 6 characters)!</translation>
    </message>
    <message>
        <source>必须输入旧密码(注意必须6字符以上)！</source>
        <translation>Enter the old password (at least 6 characters)!</translation>
    </message>
    <message>
        <source>新密码两次输入不相同，请重新输入新密码！</source>
        <translation>The two new passwords differ. Please enter the new password again!</translation>
    </message>
    <message>
        <source>密码修改成功。请牢记新密码！</source>
        <translation>The password was changed. Remember the new password!</translation>
    </message>
</context>
<context>
    <name>quillon::TfrmProxy</name>
    <message>
        <source>代理服务器</source>
        <translation>Proxy server</translation>
    </message>
    <message>
        <source>代理方式:</source>
        <translation>Proxy:</translation>
    </message>
    <message>
        <source>自动(服务器设置或系统代理)</source>
        <translation>Automatic (server or system)</translation>
    </message>
    <message>
        <source>不使用代理</source>
        <translation>No proxy</translation>
    </message>
    <message>
        <source>使用系统代理</source>
        <translation>System proxy</translation>
    </message>
    <message>
        <source>手动设置</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>代理地址:</source>
        <translation>Address:</translation>
    </message>
    <message>
        <source>代理端口:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>用户名:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>密码:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>提示：代理设置在下次启动Quillon时生效</source>
        <translation>Note: proxy settings apply from the next start</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>代理地址设置有误！</source>
        <translation>The proxy address is wrong!</translation>
    </message>
    <message>
        <source>请设置合适的代理端口(1~65535)！</source>
        <translation>Please set a proxy port from 1 to 65535!</translation>
    </message>
    <message>
        <source>无法保存代理服务器的密码：系统的密码存储不可用。</source>
        <translation>Unable to save the proxy password: the system&apos;s password store is not available.</translation>
    </message>
</context>
<context>
    <name>quillon::TfrmUpgradeProgress</name>
    <message>
        <source>Quillon - 在线升级</source>
        <translation>Quillon - Online upgrade</translation>
    </message>
    <message>
        <source>正在下载升级文件...</source>
        <translation>Downloading the upgrade files...</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>正在下载 %1 (%2 / %3 KB)</source>
        <translation>Downloading %1 (%2 / %3 KB)</translation>
    </message>
    <message>
        <source>正在取消...</source>
        <translation>Cancelling...</translation>
    </message>
</context>
</TS>
